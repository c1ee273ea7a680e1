#include "data/invoice_collection.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "data/cp852.h"
#include "data/errors.h"
#include "data/customer_cache.h"
#include "data/interrupt.h"
#include "data/tables.h"
#include "data/text.h"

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

// "HUF" in any letter case: a forint invoice.
bool isForint(std::string_view deviza) {
  return deviza.size() == 3 && (deviza[0] | 0x20) == 'h' && (deviza[1] | 0x20) == 'u' && (deviza[2] | 0x20) == 'f';
}

// Counts an invoice of a finding; its example is made only while fewer than
// the most examples are kept.
template <class MakeExample>
void note(FoundInvoices& f, MakeExample make) {
  ++f.count;
  if (f.examples.size() < FoundInvoices::kMaxExamples) f.examples.push_back(make());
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

}  // namespace

struct RecordFilterInputs {
  int32_t from = 0, to = 0;  // the period's first and last day numbers
  // The same days as dBase date digits ("20160301"); a stored date of eight
  // digits that can name a day compares as its text.
  std::string fromDigits, toDigits;
  PaymentRule rule = PaymentRule::PeriodOnly;
  int datum = -1, fizmod = -1, kodHosszu = -1;  // the columns of the source table being read
  // Where those columns lie in its records: offset and length.
  std::pair<size_t, size_t> datumAt, fizmodAt, kodHosszuAt;

  // Throws DateError when a date text of the filter names no day.
  explicit RecordFilterInputs(const CollectionFilter& filter) {
    const Date kezdo = parseDateText(filter.kezdo);
    const Date zaro = parseDateText(filter.zaro);
    from = kezdo.serial();
    to = zaro.serial();
    fromDigits = kezdo.dbfText();
    toDigits = zaro.dbfText();
    rule = paymentRule(filter.fizmod);
  }
  RecordFilterInputs() = default;

  // The record filter on a record's stored date (its bytes, and how to read
  // them as a day number) and the stored bytes of its FIZMOD.
  template <class DayOf>
  bool accepts(std::string_view rawDate, DayOf dayOf, std::string_view rawFizmod) const {
    bool inPeriod;
    if (rawDate.size() == 8 && fromDigits.size() == 8 && toDigits.size() == 8 && plausibleDigits(rawDate)) {
      inPeriod = rawDate >= fromDigits && rawDate <= toDigits;
    } else {
      // Anything else (a blank date, which reads as day zero) goes through the date reading.
      const int32_t day = dayOf();
      inPeriod = day >= from && day <= to;
    }
    return inPeriod && paymentMatchesRaw(rule, rawFizmod);
  }
};

namespace {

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

// A customer's columns as the work table takes them: the stored bytes of
// AVNEV, AVIRSZAM, AVCIM and R_VAROS one after the other, each cut or padded
// with blanks to its work column, at `at` in the cache's `columns`.
struct CustomerColumns {
  bool found = false;
  bool incomplete = false;  // found, but its name, postal code or settlement is empty
  uint32_t at = 0;
};

// A column of a record: where it lies and how long it is.
struct Span {
  size_t offset = 0, length = 0;
  explicit Span(const FieldDef& f) : offset(static_cast<size_t>(f.offset)), length(static_cast<size_t>(f.length)) {}
  std::string_view in(std::string_view record) const { return record.substr(offset, length); }
};

// Writes the bytes into the column as setRaw does: cut to its width, padded with blanks.
void putRaw(char* record, const Span& c, std::string_view bytes) {
  const size_t n = std::min(bytes.size(), c.length);
  if (n > 0) std::memcpy(record + c.offset, bytes.data(), n);
  std::memset(record + c.offset + n, ' ', c.length - n);
}

// Writes the number into the column as setNumber does (right-aligned with the
// column's decimals); false when the column is no number column or the text
// does not fit it, which setNumber refuses.
bool putNumber(char* record, const FieldDef& f, const Decimal& v) {
  if (f.type != 'N' && f.type != 'F') return false;
  return v.putFixed(f.decimals, record + f.offset, static_cast<size_t>(f.length));
}

}  // namespace

struct InvoiceCollection::Customers : CustomerCodeCache<CustomerColumns> {
  // The columns of the customers found, one after the other.
  std::string columns;
};


InvoiceCollection::InvoiceCollection(std::filesystem::path folder, DbfTable& tugyfelek, DbfTable& tbizfej,
                                     CollectionObserver* observer)
    : folder_(std::move(folder)),
      tugyfelek_(tugyfelek),
      tbizfej_(tbizfej),
      observer_(observer),
      filterInputs_(std::make_unique<RecordFilterInputs>()),
      customers_(std::make_unique<Customers>()) {}

InvoiceCollection::~InvoiceCollection() = default;

TableOptions InvoiceCollection::sourceOptions() {
  TableOptions o;
  o.component = "forrasfej";
  o.readOnly = true;
  o.requiredColumns = sourceInvoiceColumns();
  return o;
}

PaymentChoice paymentChoice(std::string_view fizmod) {
  // The rules of the record filter, with "no rule holds" told apart from "Nem".
  PaymentChoice choice = PaymentChoice::None;
  if (cp852::piece(fizmod, 1, 3) == "Nem") choice = PaymentChoice::All;
  switch (paymentRule(fizmod)) {
    case PaymentRule::Cash: return PaymentChoice::Cash;
    case PaymentRule::Transfer: return PaymentChoice::Transfer;
    case PaymentRule::PeriodOnly: break;
  }
  return choice;
}

uint64_t invoiceNumberHash(std::string_view stored) { return textHash(trimRight(stored)); }

bool InvoiceCollection::accepts(const CollectionFilter& filter, std::string_view datumText,
                                std::string_view fizmodText) {
  // The values as the table would store them: the date's digits, the text in code page 852.
  const Date d = parseDateText(datumText);
  return RecordFilterInputs(filter).accepts(d.dbfText(), [&] { return d.serial(); }, cp852::fromUtf8(fizmodText));
}

void InvoiceCollection::forrasfejFilterRecord(const DbfTable& table, bool& accept) {
  const RecordFilterInputs& f = *filterInputs_;
  const bool reading = &table == &forrasfej_ && f.datum >= 0;
  if (reading) {
    // The filter reads the whole table before the first record is copied:
    // the observer hears how far it has come every few thousand records.
    if (observer_ && --readingLeft_ == 0) {
      readingLeft_ = CollectionObserver::kReadingStep;
      observer_->reading(readingTable_, table.recno(), table.recordCount());
      observer_->processEvents();
    }
    // The filter meets every live record once: the place to note every
    // invoice number, which the check of the cancelled numbers needs.
    const std::string_view rec = table.record();
    const auto column = [&rec](std::pair<size_t, size_t> at) { return rec.substr(at.first, at.second); };
    allNumbers_.push(invoiceNumberHash(column(f.kodHosszuAt)));
    accept = f.accepts(column(f.datumAt), [&] { return table.getDate(f.datum).serial(); }, column(f.fizmodAt));
    return;
  }
  const int datum = table.requireField("DATUM");
  const int fizmod = table.requireField("FIZMOD");
  accept = f.accepts(table.raw(datum), [&] { return table.getDate(datum).serial(); }, table.raw(fizmod));
}

void InvoiceCollection::beolvasas(const CollectionFilter& filter, std::string_view order) {
  filter_ = filter;
  // Both texts are date texts (the export checks them before it starts), so
  // comparing day numbers orders exactly as comparing the texts does.
  filterInputs_ = std::make_unique<RecordFilterInputs>(filter_);

  // The source tables that are there are opened once before the work table
  // is touched: one that is damaged (cut short, a header that does not fit
  // the file), lacks a column or is held by another program ends the export
  // with the work table as it was. A missing one is reported when its turn
  // comes, after the tables before it were copied.
  for (std::string_view name : {tablefile::kMszkifej, tablefile::kMszkifejValuta}) {
    const std::filesystem::path file = findTableFile(folder_, name);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) continue;
    DbfTable check;
    check.open(file, sourceOptions());
  }

  // The work table's production index holds the tag "datumkod", which the
  // host's engine keeps and trusts: an older installation or a copied table
  // gets it made here.
  tbizfej_.ensureIndexTag("datumkod", "DATUMKOD");
  tbizfej_.empty();
  while (!tbizfej_.eof()) tbizfej_.deleteRecord();
  // On the empty table the order costs nothing.
  if (!order.empty()) tbizfej_.setOrder(order);

  findings_ = CollectionFindings{};
  rowsByDay_.clear();
  allNumbers_.clear();
  cancelledNumbers_.clear();
  collectedNumbers_.clear();
  try {
    forras_atvetel(tablefile::kMszkifej);
    forras_atvetel(tablefile::kMszkifejValuta);
  } catch (...) {
    // A value that cannot be read or stored (or a source table that is
    // missing) ends the copy part-way: the work table keeps the invoices
    // stored so far, written out whole with an index that holds them.
    try {
      tbizfej_.cancel();
      tbizfej_.updateIndexes();
    } catch (...) {
      // The error that ended the copy is the one reported; a failed write
      // has put the table back together already.
    }
    throw;
  }
  tbizfej_.updateIndexes();

  // The cancelled numbers that no record of either table has.
  HashSet64 found;
  allNumbers_.forEach([&](uint64_t h) {
    if (cancelledNumbers_.contains(h)) found.insert(h);
  });
  cancelledNumbers_.forEach([&](uint64_t h) {
    if (!found.contains(h)) findings_.missingCancelled.insert(h);
  });
  allNumbers_.clear();
  cancelledNumbers_.clear();
  findings_.repeatedNumbers = collectedNumbers_.repeated();
  collectedNumbers_.clear();
  // The records, their count and the index are on the disk before the
  // export reports success.
  tbizfej_.syncToDisk();
}

void InvoiceCollection::forras_atvetel(std::string_view fileName) {
  if (observer_) observer_->shown();

  forrasfej_.close();
  forrasfej_.open(findTableFile(folder_, fileName), sourceOptions());

  const SourceFields sf(forrasfej_);
  const WorkFields wf(tbizfej_);
  const int ugyKod = tugyfelek_.requireField("KOD");
  const int ugyNev1 = tugyfelek_.requireField("NEV1");
  const int ugyIrszam = tugyfelek_.requireField("IRSZAM");
  const int ugyCim = tugyfelek_.requireField("CIM");
  const int ugyVaros = tugyfelek_.requireField("VAROS");
  (void)ugyKod;

  // The record filter, with the inputs read when the export started.
  filterInputs_->datum = sf.datum;
  filterInputs_->fizmod = sf.fizmod;
  filterInputs_->kodHosszu = sf.kodHosszu;
  const auto at = [this](int i) {
    const FieldDef& f = forrasfej_.fields()[static_cast<size_t>(i)];
    return std::pair<size_t, size_t>(static_cast<size_t>(f.offset), static_cast<size_t>(f.length));
  };
  filterInputs_->datumAt = at(sf.datum);
  filterInputs_->fizmodAt = at(sf.fizmod);
  filterInputs_->kodHosszuAt = at(sf.kodHosszu);
  readingTable_ = std::string(fileName);
  readingLeft_ = CollectionObserver::kReadingStep;
  const uint64_t records = forrasfej_.recordCount();
  if (observer_) observer_->reading(readingTable_, 0, records);
  forrasfej_.setOrderAndFilter("KOD", [this](const DbfTable& t) {
    bool accept = true;
    forrasfejFilterRecord(t, accept);
    return accept;
  });
  if (observer_) observer_->reading(readingTable_, records, records);

  // The customer's columns, laid out as the work table takes them.
  const std::vector<FieldDef>& wdefs = tbizfej_.fields();
  const auto wdef = [&](int i) -> const FieldDef& { return wdefs[static_cast<size_t>(i)]; };
  const Span avnev(wdef(wf.avnev)), avirszam(wdef(wf.avirszam)), avcim(wdef(wf.avcim)), rVaros(wdef(wf.rVaros));
  auto lookUp = [&](std::string_view avkod) -> const CustomerColumns& {
    return customers_->get(avkod, [&](std::string_view kod) {
      CustomerColumns c;
      if (tugyfelek_.locate("KOD", cp852::toUtf8(kod))) {
        c.found = true;
        const std::string_view nev1 = trimRight(tugyfelek_.raw(ugyNev1));
        const std::string_view irszam = trimRight(tugyfelek_.raw(ugyIrszam));
        const std::string_view cim = trimRight(tugyfelek_.raw(ugyCim));
        const std::string_view varos = trimRight(tugyfelek_.raw(ugyVaros));
        std::string& columns = customers_->columns;
        c.at = static_cast<uint32_t>(columns.size());
        size_t at = columns.size();
        columns.append(avnev.length + avirszam.length + avcim.length + rVaros.length, ' ');
        for (const auto& [span, value] : {std::pair{avnev, nev1}, {avirszam, irszam}, {avcim, cim}, {rVaros, varos}}) {
          if (!value.empty()) std::memcpy(columns.data() + at, value.data(), std::min(value.size(), span.length));
          at += span.length;
        }
        c.incomplete = nev1.empty() || irszam.empty() || varos.empty();
      }
      return c;
    });
  };
  const size_t customerBytes = avnev.length + avirszam.length + avcim.length + rVaros.length;
  const Decimal one = Decimal::fromInt(1);
  const std::string tableName(fileName);
  findings_.taken.emplace_back(tableName, 0);
  uint64_t& taken = findings_.taken.back().second;

  // The source columns read, and the work record made from them: every
  // column blank, then the columns taken over written as setRaw, setDate
  // and setNumber write them.
  const std::vector<FieldDef>& sdefs = forrasfej_.fields();
  const auto sspan = [&](int i) { return Span(sdefs[static_cast<size_t>(i)]); };
  const Span sKod = sspan(sf.kod), sAvkod = sspan(sf.avkod), sDatum = sspan(sf.datum), sDeviza = sspan(sf.devizakod),
             sArfolyam = sspan(sf.arfolyam), sKodHosszu = sspan(sf.kodHosszu), sStorno = sspan(sf.storno),
             sAfa = sspan(sf.afaErtek), sSzamlft = sspan(sf.szamlft);
  const Span wKod(wdef(wf.kod)), wDatumkod(wdef(wf.datumkod)), wAvkod(wdef(wf.avkod)), wKodHosszu(wdef(wf.kodHosszu)),
      wStorno(wdef(wf.storno)), wDeviza(wdef(wf.devizakod)), wDatum(wdef(wf.datum));
  const FieldDef& wDatumDef = wdef(wf.datum);
  const bool datumIsDate = wDatumDef.type == 'D' && wDatumDef.length == 8;
  std::string rec(static_cast<size_t>(tbizfej_.recordLength()), ' ');
  std::string datumkod;
  std::string kodText;  // the invoice code told to the observer, when it is not ASCII
  uint64_t* dayCount = nullptr;  // the count of the day of the invoice before
  Date dayCountFor;

  for (; !forrasfej_.eof(); forrasfej_.next()) {
    // An interrupt stops the refill between two invoices; the records taken
    // so far are stored and the index brought up to date, so that the table
    // stays whole.
    if (interruptRequested()) {
      tbizfej_.updateIndexes();
      throwIfInterrupted();
    }
    const std::string_view src = forrasfej_.record();
    customers_->prefetch(trimRight(sAvkod.in(src)));
    if (observer_) {
      observer_->progress(tableName, forrasfej_.getString(sf.kod, kodText));
      observer_->processEvents();
    }

    // The invoice's code as error texts quote it.
    const auto kodShown = [&] { return "'" + cp852::forMessage(trimRight(forrasfej_.raw(sf.kod))) + "'"; };

    // The invoice's values, read before anything is stored. A value that
    // cannot be read is reported by the table layer with the table, the
    // record and the column; the invoice's code is added.
    Date datum;
    Decimal arfolyam, szamlft, afa;
    try {
      const auto number = [&](const Span& c, int field) {
        if (auto v = Decimal::parse(c.in(src))) return *v;
        return forrasfej_.getNumber(field);  // throws, naming the record and the column
      };
      if (auto d = parseDbfDate(sDatum.in(src)))
        datum = *d;
      else
        datum = forrasfej_.getDate(sf.datum);  // throws likewise
      arfolyam = number(sArfolyam, sf.arfolyam);
      szamlft = number(sSzamlft, sf.szamlft);
      afa = number(sAfa, sf.afaErtek);
    } catch (const TableError& e) {
      throw TableError(std::string(e.what()) + " The invoice's KOD is " + kodShown() + ".");
    }
    // The customer, by the beginning of its code, case ignored.
    const std::string_view kod = trimRight(sKod.in(src));
    const std::string_view avkodRaw = trimRight(sAvkod.in(src));
    const CustomerColumns& customer = lookUp(avkodRaw);
    if (customer.found) {
      // Its columns are copied below: fetched while the record is made.
      const char* columns = customers_->columns.data() + customer.at;
      for (size_t at = 0; at < customerBytes; at += 64) __builtin_prefetch(columns + at);
    }
    const std::string_view deviza = trimRight(sDeviza.in(src));
    const std::string_view kodHosszu = trimRight(sKodHosszu.in(src));
    const std::string_view storno = trimRight(sStorno.in(src));

    // A value that the work table cannot hold (an amount times the rate too
    // wide for the work column) names the invoice it comes from.
    try {
      // The record's columns as append() and the column writes would make
      // them; a value that a column refuses is written through the table,
      // which reports it.
      char* const r = rec.data();
      std::memset(r, ' ', rec.size());
      const auto refused = [&](int field, const Decimal& v) {
        tbizfej_.append();
        tbizfej_.setNumber(field, v);
        throw std::logic_error("The work table took a number it had refused.");
      };
      putRaw(r, wKod, kod);
      // A day that was read is eight digits in the source: its text and its
      // stored form are those digits (day zero, a blank date, is neither).
      const std::string_view datumRaw = sDatum.in(src);
      const bool digitsRead = !datum.isZero() && datumRaw.size() == 8;
      if (digitsRead)
        datumkod.assign(datumRaw.substr(0, 4)).append(1, '.').append(datumRaw.substr(4, 2)).append(1, '.').append(datumRaw.substr(6, 2));
      else
        datumkod.assign(datum.text());
      datumkod.append(kod);
      putRaw(r, wDatumkod, datumkod);
      if (!datumIsDate) {
        tbizfej_.append();
        tbizfej_.setDate(wf.datum, datum);  // throws: the column holds no date
        throw std::logic_error("The work table took a date into a column of another kind.");
      }
      if (datum.isZero()) {
        std::memset(r + wDatum.offset, ' ', 8);
      } else if (digitsRead) {
        std::memcpy(r + wDatum.offset, datumRaw.data(), 8);
      } else {
        const std::string digits = datum.dbfText();
        if (digits.size() != 8) {
          tbizfej_.append();
          tbizfej_.setDate(wf.datum, datum);
          throw std::logic_error("The work table took a date it cannot hold.");
        }
        std::memcpy(r + wDatum.offset, digits.data(), 8);
      }
      putRaw(r, wAvkod, avkodRaw);
      const Decimal arfolyamStored = arfolyam.rounded(wdef(wf.arfolyam).decimals);
      if (!putNumber(r, wdef(wf.arfolyam), arfolyamStored)) refused(wf.arfolyam, arfolyamStored);
      putRaw(r, wKodHosszu, kodHosszu);
      putRaw(r, wStorno, storno);

      if (customer.found) {
        const char* from = customers_->columns.data() + customer.at;
        for (const Span* c : {&avnev, &avirszam, &avcim, &rVaros}) {
          std::memcpy(r + c->offset, from, c->length);
          from += c->length;
        }
      }

      // A forint invoice has no currency code of its own.
      putRaw(r, wDeviza, deviza.empty() ? std::string_view("HUF") : deviza);

      // Amounts in another currency are converted to forints: the exact
      // product, rounded half away from zero to the work column's decimals.
      if (!arfolyam.isZero() && arfolyam != one) {
        szamlft = szamlft * arfolyam;
        afa = afa * arfolyam;
      }
      const Decimal szamlftStored = szamlft.rounded(wdef(wf.szamlft).decimals);
      if (!putNumber(r, wdef(wf.szamlft), szamlftStored)) refused(wf.szamlft, szamlftStored);
      const Decimal afaStored = afa.rounded(wdef(wf.afaErtek).decimals);
      if (!putNumber(r, wdef(wf.afaErtek), afaStored)) refused(wf.afaErtek, afaStored);
    } catch (const TableError& e) {
      throw TableError(std::string(e.what()) + " The value comes from the invoice with KOD " + kodShown() +
                       " (record " + std::to_string(forrasfej_.recno()) + ") of " + forrasfej_.file().string() +
                       ": correct that invoice in the invoicing program, then try again.");
    } catch (const std::overflow_error&) {
      const std::string& component = tbizfej_.component();
      throw TableError((component.empty() ? std::string() : component + ": ") +
                       "The amounts of the invoice with KOD " + kodShown() + " (record " +
                       std::to_string(forrasfej_.recno()) + ") of " + forrasfej_.file().string() +
                       " times its rate are too large for " + tbizfej_.file().string() +
                       ": correct that invoice in the invoicing program, then try again.");
    }
    tbizfej_.appendRecord(rec);
    // Invoices of one day mostly come one after the other.
    if (!dayCount || dayCountFor != datum) {
      dayCountFor = datum;
      dayCount = &rowsByDay_[datum.serial()];
    }
    ++*dayCount;

    // What the summary notes of the invoice stored.
    ++taken;
    collectedNumbers_.push(textHash(kodHosszu));
    if (!storno.empty()) cancelledNumbers_.insert(invoiceNumberHash(storno));
    auto example = [&] { return FoundInvoice{forrasfej_.getString(sf.kodHosszu), datum.text()}; };
    if (!customer.found)
      note(findings_.customerNotFound, example);
    else if (customer.incomplete)
      note(findings_.customerIncomplete, example);
    if (arfolyam.isZero() && !deviza.empty() && !isForint(deviza)) note(findings_.currencyWithoutRate, example);
  }

  if (observer_) observer_->hidden();
}

}  // namespace ptg
