#include "data/invoice_collection.h"

#include <optional>
#include <unordered_map>

#include "data/cp852.h"
#include "data/errors.h"
#include "data/tables.h"

namespace ptg {

namespace {

// Which of the payment-method rules the text of the payment-method list
// chooses. The rules are tested in order and a later one that holds
// overwrites an earlier one, so "Ktut..." narrows to transfers.
enum class PaymentRule { PeriodOnly, Cash, Transfer };

PaymentRule paymentRule(std::string_view fizmod) {
  PaymentRule rule = PaymentRule::PeriodOnly;
  if (cp852::piece(fizmod, 1, 3) == "Nem") rule = PaymentRule::PeriodOnly;
  if (cp852::piece(fizmod, 1, 1) == "K") rule = PaymentRule::Cash;
  if (cp852::piece(fizmod, 2, 4) == "tut") rule = PaymentRule::Transfer;
  return rule;
}

bool paymentMatches(PaymentRule rule, std::string_view f) {
  switch (rule) {
    case PaymentRule::PeriodOnly:
      return true;
    case PaymentRule::Cash:
      return cp852::piece(f, 1, 1) == "K";
    case PaymentRule::Transfer:
      return cp852::piece(f, 2, 4) == "tut";
  }
  return true;
}

// The same test on the stored code page 852 bytes of FIZMOD, one byte per
// character, trailing blanks included: a blank never stands where the rules
// look for a letter, so the blanks change no answer.
bool paymentMatchesRaw(PaymentRule rule, std::string_view raw) {
  switch (rule) {
    case PaymentRule::PeriodOnly:
      return true;
    case PaymentRule::Cash:
      return !raw.empty() && raw[0] == 'K';
    case PaymentRule::Transfer:
      return raw.size() >= 4 && raw.substr(1, 3) == "tut";
  }
  return true;
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

struct SourceFields {
  int kod, avkod, datum, devizakod, arfolyam, kodHosszu, storno, afaErtek, szamlft, fizmod;
  explicit SourceFields(const DbfTable& t)
      : kod(t.requireField("KOD")),
        avkod(t.requireField("AVKOD")),
        datum(t.requireField("DATUM")),
        devizakod(t.requireField("DEVIZAKOD")),
        arfolyam(t.requireField("ARFOLYAM")),
        kodHosszu(t.requireField("KOD_HOSSZU")),
        storno(t.requireField("STORNO")),
        afaErtek(t.requireField("AFA_ERTEK")),
        szamlft(t.requireField("SZAMLFT")),
        fizmod(t.requireField("FIZMOD")) {}
};

struct WorkFields {
  int kod, avkod, afaErtek, szamlft, datum, devizakod, arfolyam, kodHosszu, storno, avnev, avcim, avirszam,
      rVaros, datumkod;
  explicit WorkFields(const DbfTable& t)
      : kod(t.requireField("KOD")),
        avkod(t.requireField("AVKOD")),
        afaErtek(t.requireField("AFA_ERTEK")),
        szamlft(t.requireField("SZAMLFT")),
        datum(t.requireField("DATUM")),
        devizakod(t.requireField("DEVIZAKOD")),
        arfolyam(t.requireField("ARFOLYAM")),
        kodHosszu(t.requireField("KOD_HOSSZU")),
        storno(t.requireField("STORNO")),
        avnev(t.requireField("AVNEV")),
        avcim(t.requireField("AVCIM")),
        avirszam(t.requireField("AVIRSZAM")),
        rVaros(t.requireField("R_VAROS")),
        datumkod(t.requireField("DATUMKOD")) {}
};

// A customer's columns as the work table takes them (stored bytes).
struct CustomerColumns {
  bool found = false;
  std::string nev1, irszam, cim, varos;
};

}  // namespace

InvoiceCollection::InvoiceCollection(std::filesystem::path folder, DbfTable& tugyfelek, DbfTable& tbizfej,
                                     CollectionObserver* observer)
    : folder_(std::move(folder)), tugyfelek_(tugyfelek), tbizfej_(tbizfej), observer_(observer) {}

bool InvoiceCollection::accepts(const CollectionFilter& filter, std::string_view datumText,
                                std::string_view fizmodText) {
  // The period always applies; the payment-method text narrows further or not at all.
  const bool inPeriod = !(datumText < std::string_view(filter.kezdo)) && !(datumText > std::string_view(filter.zaro));
  return inPeriod && paymentMatches(paymentRule(filter.fizmod), fizmodText);
}

void InvoiceCollection::forrasfejFilterRecord(const DbfTable& table, bool& accept) const {
  accept = accepts(filter_, table.getDate("DATUM").text(), table.getString("FIZMOD"));
}

void InvoiceCollection::beolvasas(const CollectionFilter& filter) {
  filter_ = filter;
  // Both texts are date texts (the export checks them before it starts), so
  // comparing day numbers orders exactly as comparing the texts does.
  parseDateText(filter_.kezdo);
  parseDateText(filter_.zaro);

  tbizfej_.empty();
  while (!tbizfej_.eof()) tbizfej_.deleteRecord();

  forras_atvetel(tablefile::kMszkifej);
  forras_atvetel(tablefile::kMszkifejValuta);
}

void InvoiceCollection::forras_atvetel(std::string_view fileName) {
  if (observer_) observer_->shown();

  forrasfej_.close();
  TableOptions o;
  o.component = "forrasfej";
  o.readOnly = true;
  o.requiredColumns = sourceInvoiceColumns();
  forrasfej_.open(findTableFile(folder_, fileName), o);

  const SourceFields sf(forrasfej_);
  const WorkFields wf(tbizfej_);
  const int ugyKod = tugyfelek_.requireField("KOD");
  const int ugyNev1 = tugyfelek_.requireField("NEV1");
  const int ugyIrszam = tugyfelek_.requireField("IRSZAM");
  const int ugyCim = tugyfelek_.requireField("CIM");
  const int ugyVaros = tugyfelek_.requireField("VAROS");
  (void)ugyKod;

  // The record filter: the period by day numbers, the payment method by the
  // stored bytes of FIZMOD. Its inputs were read when the export started.
  const int32_t from = parseDateText(filter_.kezdo).serial();
  const int32_t to = parseDateText(filter_.zaro).serial();
  const PaymentRule rule = paymentRule(filter_.fizmod);
  forrasfej_.setFilter([sf, from, to, rule](const DbfTable& t) {
    const int32_t day = t.getDate(sf.datum).serial();
    if (day < from || day > to) return false;
    return paymentMatchesRaw(rule, t.raw(sf.fizmod));
  });
  forrasfej_.setOrder("KOD");
  forrasfej_.first();

  std::unordered_map<std::string, CustomerColumns> customers;
  const Decimal one = Decimal::fromInt(1);
  const std::string tableName(fileName);

  for (; !forrasfej_.eof(); forrasfej_.next()) {
    const std::string kod = forrasfej_.getString(sf.kod);
    if (observer_) {
      observer_->progress(tableName, kod);
      observer_->processEvents();
    }

    const Date datum = forrasfej_.getDate(sf.datum);
    tbizfej_.append();
    tbizfej_.setRaw(wf.kod, trimRight(forrasfej_.raw(sf.kod)));
    std::string datumkod = datum.text();
    datumkod.append(trimRight(forrasfej_.raw(sf.kod)));
    tbizfej_.setRaw(wf.datumkod, datumkod);
    tbizfej_.setDate(wf.datum, datum);
    const std::string_view avkodRaw = trimRight(forrasfej_.raw(sf.avkod));
    tbizfej_.setRaw(wf.avkod, avkodRaw);
    const std::string_view deviza = trimRight(forrasfej_.raw(sf.devizakod));
    const Decimal arfolyam = forrasfej_.getNumber(sf.arfolyam);
    tbizfej_.setNumber(wf.arfolyam, arfolyam.rounded(tbizfej_.fields()[static_cast<size_t>(wf.arfolyam)].decimals));
    tbizfej_.setRaw(wf.kodHosszu, trimRight(forrasfej_.raw(sf.kodHosszu)));
    tbizfej_.setRaw(wf.storno, trimRight(forrasfej_.raw(sf.storno)));

    // The customer, by the beginning of its code, case ignored.
    std::string avkod(avkodRaw);
    auto it = customers.find(avkod);
    if (it == customers.end()) {
      CustomerColumns c;
      const std::string key = cp852::toUtf8(avkod);
      if (tugyfelek_.locate("KOD", key)) {
        c.found = true;
        c.nev1 = std::string(trimRight(tugyfelek_.raw(ugyNev1)));
        c.irszam = std::string(trimRight(tugyfelek_.raw(ugyIrszam)));
        c.cim = std::string(trimRight(tugyfelek_.raw(ugyCim)));
        c.varos = std::string(trimRight(tugyfelek_.raw(ugyVaros)));
      }
      it = customers.emplace(avkod, std::move(c)).first;
    }
    if (it->second.found) {
      tbizfej_.setRaw(wf.avnev, it->second.nev1);
      tbizfej_.setRaw(wf.avirszam, it->second.irszam);
      tbizfej_.setRaw(wf.avcim, it->second.cim);
      tbizfej_.setRaw(wf.rVaros, it->second.varos);
    }

    // A forint invoice has no currency code of its own.
    if (deviza.empty())
      tbizfej_.setRaw(wf.devizakod, "HUF");
    else
      tbizfej_.setRaw(wf.devizakod, deviza);

    // Amounts in another currency are converted to forints: the exact
    // product, rounded half away from zero to the work column's decimals.
    Decimal szamlft = forrasfej_.getNumber(sf.szamlft);
    Decimal afa = forrasfej_.getNumber(sf.afaErtek);
    if (!arfolyam.isZero() && arfolyam != one) {
      szamlft = szamlft * arfolyam;
      afa = afa * arfolyam;
    }
    const auto& wfDefs = tbizfej_.fields();
    tbizfej_.setNumber(wf.szamlft, szamlft.rounded(wfDefs[static_cast<size_t>(wf.szamlft)].decimals));
    tbizfej_.setNumber(wf.afaErtek, afa.rounded(wfDefs[static_cast<size_t>(wf.afaErtek)].decimals));
    tbizfej_.post();
  }

  if (observer_) observer_->hidden();
}

}  // namespace ptg
