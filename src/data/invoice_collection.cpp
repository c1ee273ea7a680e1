#include "data/invoice_collection.h"

#include <optional>
#include <unordered_map>

#include "data/cp852.h"
#include "data/errors.h"
#include "data/interrupt.h"
#include "data/short_key_map.h"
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

// Eight digits that name a day of a month of 1 to 31 days: compared as text,
// they order as the dates do. (A day that its month lacks, such as 30
// February, is caught when the record is read.)
bool plausibleDigits(std::string_view raw) {
  for (char c : raw)
    if (c < '0' || c > '9') return false;
  const int month = (raw[4] - '0') * 10 + (raw[5] - '0');
  const int day = (raw[6] - '0') * 10 + (raw[7] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && raw.substr(0, 4) != "0000";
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

struct InvoiceCollection::CustomerCache {
  ShortKeyMap<CustomerColumns> shortCodes;
  std::unordered_map<std::string, CustomerColumns> longCodes;
};

InvoiceCollection::InvoiceCollection(std::filesystem::path folder, DbfTable& tugyfelek, DbfTable& tbizfej,
                                     CollectionObserver* observer)
    : folder_(std::move(folder)),
      tugyfelek_(tugyfelek),
      tbizfej_(tbizfej),
      observer_(observer),
      customers_(std::make_unique<CustomerCache>()) {}

InvoiceCollection::~InvoiceCollection() = default;

bool InvoiceCollection::accepts(const CollectionFilter& filter, std::string_view datumText,
                                std::string_view fizmodText) {
  // The period always applies; the payment-method text narrows further or not at all.
  // Date texts compare as the days they name (a start text with the one
  // further "." that a date text may carry still includes its own day).
  bool inPeriod;
  const auto s = tryParseDateText(filter.kezdo), e = tryParseDateText(filter.zaro), d = tryParseDateText(datumText);
  if (s && e && d)
    inPeriod = *d >= *s && *d <= *e;
  else
    inPeriod = !(datumText < std::string_view(filter.kezdo)) && !(datumText > std::string_view(filter.zaro));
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

  // The work table's production index holds the tag "datumkod", which the
  // host's engine keeps and trusts: an older installation or a copied table
  // gets it made here.
  tbizfej_.ensureIndexTag("datumkod", "DATUMKOD");
  tbizfej_.empty();
  while (!tbizfej_.eof()) tbizfej_.deleteRecord();

  forras_atvetel(tablefile::kMszkifej);
  forras_atvetel(tablefile::kMszkifejValuta);
  // Every tag's tree, built once from the keys of the refill.
  tbizfej_.updateIndexes();
  // The records, their count and the index are on the disk before the
  // export reports success.
  tbizfej_.syncToDisk();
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
  // A stored date of eight digits compares as its text; anything else (a
  // blank date, which reads as day zero) goes through the date reading.
  const std::string fromDigits = parseDateText(filter_.kezdo).dbfText();
  const std::string toDigits = parseDateText(filter_.zaro).dbfText();
  forrasfej_.setFilter([sf, from, to, rule, fromDigits, toDigits](const DbfTable& t) {
    const std::string_view raw = t.raw(sf.datum);
    bool inPeriod;
    if (raw.size() == 8 && fromDigits.size() == 8 && toDigits.size() == 8 && plausibleDigits(raw)) {
      inPeriod = raw >= fromDigits && raw <= toDigits;
    } else {
      const int32_t day = t.getDate(sf.datum).serial();
      inPeriod = day >= from && day <= to;
    }
    return inPeriod && paymentMatchesRaw(rule, t.raw(sf.fizmod));
  });
  forrasfej_.setOrder("KOD");
  forrasfej_.first();

  auto lookUp = [&](std::string_view avkod) -> const CustomerColumns& {
    const bool isShort = ShortKeyMap<CustomerColumns>::fits(avkod);
    if (isShort) {
      if (const CustomerColumns* c = customers_->shortCodes.find(avkod)) return *c;
    } else if (auto it = customers_->longCodes.find(std::string(avkod)); it != customers_->longCodes.end()) {
      return it->second;
    }
    CustomerColumns c;
    if (tugyfelek_.locate("KOD", cp852::toUtf8(avkod))) {
      c.found = true;
      c.nev1 = std::string(trimRight(tugyfelek_.raw(ugyNev1)));
      c.irszam = std::string(trimRight(tugyfelek_.raw(ugyIrszam)));
      c.cim = std::string(trimRight(tugyfelek_.raw(ugyCim)));
      c.varos = std::string(trimRight(tugyfelek_.raw(ugyVaros)));
    }
    if (isShort) return customers_->shortCodes.insert(avkod, std::move(c));
    return customers_->longCodes.emplace(std::string(avkod), std::move(c)).first->second;
  };
  const Decimal one = Decimal::fromInt(1);
  const std::string tableName(fileName);

  for (; !forrasfej_.eof(); forrasfej_.next()) {
    // An interrupt stops the refill between two invoices; the records taken
    // so far are stored and the index brought up to date, so that the table
    // stays whole.
    if (interruptRequested()) {
      tbizfej_.updateIndexes();
      throwIfInterrupted();
    }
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
    const CustomerColumns& customer = lookUp(avkodRaw);
    if (customer.found) {
      tbizfej_.setRaw(wf.avnev, customer.nev1);
      tbizfej_.setRaw(wf.avirszam, customer.irszam);
      tbizfej_.setRaw(wf.avcim, customer.cim);
      tbizfej_.setRaw(wf.rVaros, customer.varos);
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
