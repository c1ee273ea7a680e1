#include "export/customer_texts.h"

#include "data/cp852.h"
#include "data/text.h"
#include "export/document.h"

namespace ptg {

CustomerTexts::CustomerTexts(DbfTable& ugyfelek)
    : ugyfelek_(ugyfelek),
      nev_(ugyfelek.requireField("NEV1")),
      irszam_(ugyfelek.requireField("IRSZAM")),
      varos_(ugyfelek.requireField("VAROS")),
      cim_(ugyfelek.requireField("CIM")) {}

CustomerTexts::Texts CustomerTexts::get(std::string_view kod) {
  const Kept& k = codes_.get(kod, [this](std::string_view code) {
    std::string nev, cim;
    if (ugyfelek_.locate("KOD", cp852::toUtf8(code))) {
      nev = ugyfelek_.getString(nev_);
      // A name with "&" loses its leading and trailing blanks; escaping the
      // value afterwards gives the same text as trimming the escaped name.
      if (nev.find('&') != std::string::npos) nev = std::string(trim(nev));
      cim = ugyfelek_.getString(irszam_);
      cim += ' ';
      cim += ugyfelek_.getString(varos_);
      cim += ' ';
      cim += ugyfelek_.getString(cim_);
    } else {
      cim = "  ";  // no customer: the two separating blanks
    }
    nev = xmlValue(nev);
    cim = xmlValue(cim);
    const std::string& both = texts_.emplace_back(nev + cim);
    return Kept{both.data(), static_cast<uint32_t>(nev.size()), static_cast<uint32_t>(cim.size())};
  });
  return {std::string_view(k.at, k.nevHossz), std::string_view(k.at + k.nevHossz, k.cimHossz)};
}

}  // namespace ptg
