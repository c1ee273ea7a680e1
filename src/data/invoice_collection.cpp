#include "data/invoice_collection.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "data/batch_queue.h"
#include "data/byte_order.h"
#include "data/cp852.h"
#include "data/errors.h"
#include "data/field_codec.h"
#include "data/customer_cache.h"
#include "data/interrupt.h"
#include "data/scoped_join.h"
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
  mutable bool told = false;  // its code is among the codes handed over after the copy
  uint32_t at = 0;
};

// A column of a record: where it lies and how long it is.
struct Span {
  size_t offset = 0, length = 0;
  Span() = default;
  explicit Span(const FieldDef& f) : offset(static_cast<size_t>(f.offset)), length(static_cast<size_t>(f.length)) {}
  std::string_view in(std::string_view record) const { return record.substr(offset, length); }
};

// A value that a work column refuses: the column, and the number or the
// date that it refuses.
struct Refused {
  int field;
  std::optional<Decimal> number;
  Date date;
};

// Asks the processor to fetch the bytes [p, p + n) ahead of their use.
// Inlined wherever it is called: a function that does nothing but fetch is
// taken by the compiler for one without effect, and its calls are dropped.
[[gnu::always_inline]] inline void fetchBytes(const char* p, size_t n) {
  for (size_t b = 0; b < n; b += 64) __builtin_prefetch(p + b);
  __builtin_prefetch(p + n - 1);
}

// What the storing thread takes of a record made besides its bytes: its
// date, which a finding about its customer quotes.
struct MadeRow {
  Date datum;
};

}  // namespace

struct InvoiceCollection::Customers : CustomerCodeCache<CustomerColumns> {
  // The columns of the customers found, one after the other.
  std::string columns;

  // The work table's four customer columns in the order they stand in its
  // record (0 name, 1 postal code, 2 address, 3 settlement): a customer's
  // columns are kept in that order and copied in one piece when they stand
  // side by side, as they do in the host's table.
  std::array<std::pair<Span, int>, 4> order;
  size_t bytes = 0;
  bool sideBySide = true;
  bool laidOut = false;
  // The customer table's columns they are taken from.
  int nev1 = -1, irszam = -1, cim = -1, varos = -1;

  void layOut(const DbfTable& work, const DbfTable& ugyfelek) {
    const auto span = [&](const char* name) {
      return Span(work.fields()[static_cast<size_t>(work.requireField(name))]);
    };
    order = {{{span("AVNEV"), 0}, {span("AVIRSZAM"), 1}, {span("AVCIM"), 2}, {span("R_VAROS"), 3}}};
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first.offset < b.first.offset; });
    bytes = 0;
    sideBySide = true;
    for (size_t i = 0; i < order.size(); ++i) {
      bytes += order[i].first.length;
      if (i > 0) sideBySide = sideBySide && order[i - 1].first.offset + order[i - 1].first.length == order[i].first.offset;
    }
    nev1 = ugyfelek.requireField("NEV1");
    irszam = ugyfelek.requireField("IRSZAM");
    cim = ugyfelek.requireField("CIM");
    varos = ugyfelek.requireField("VAROS");
    laidOut = true;
  }

  // The columns of the customer record the table stands on, kept.
  CustomerColumns columnsOf(const DbfTable& ugyfelek) {
    CustomerColumns c;
    c.found = true;
    const std::string_view values[] = {trimRight(ugyfelek.raw(nev1)), trimRight(ugyfelek.raw(irszam)),
                                       trimRight(ugyfelek.raw(cim)), trimRight(ugyfelek.raw(varos))};
    c.at = static_cast<uint32_t>(columns.size());
    size_t at = columns.size();
    columns.append(bytes, ' ');
    for (const auto& [span, which] : order) {
      const std::string_view value = values[which];
      if (!value.empty()) std::memcpy(columns.data() + at, value.data(), std::min(value.size(), span.length));
      at += span.length;
    }
    c.incomplete = values[0].empty() || values[1].empty() || values[3].empty();
    return c;
  }

  // Before the copy, on a thread of its own: every customer whose code an
  // invoice can name exactly, as locate() would find it for that code (the
  // first live record in stored order with that code, letter case ignored).
  // Codes that are not ASCII, and codes that only begin a customer's code,
  // are looked up when an invoice names them.
  void learn(DbfTable& ugyfelek) {
    const int kod = ugyfelek.requireField("KOD");
    std::unordered_set<std::string> met;  // upper-cased codes
    for (ugyfelek.first(); !ugyfelek.eof(); ugyfelek.next()) {
      const std::string_view code = trimRight(ugyfelek.raw(kod));
      if (code.empty() || !bytes::isAscii(code) || !met.insert(bytes::upperAscii(code)).second) continue;
      get(code, [&](std::string_view) { return columnsOf(ugyfelek); });
    }
  }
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
  // The work table is emptied on a thread of its own while the first source
  // table is read through the filter, which does not touch the work table;
  // its copy waits for the emptying (waitForEmptyWork). Whatever ends this
  // call, the emptying has ended before.
  // Meanwhile another thread learns the customers from the customer table,
  // which the filter does not touch either; the copy waits for it too.
  const ScopedJoin joinEmptying(emptying_), joinLearning(learning_);
  customers_ = std::make_unique<Customers>();
  customers_->layOut(tbizfej_, tugyfelek_);
  try {
    learning_ = std::thread([this] {
      try {
        customers_->learn(tugyfelek_);
      } catch (...) {
        // The copy looks up what was not learnt, and reports what fails.
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the copy looks every customer up itself.
  }
  emptyingFailed_ = nullptr;
  const auto empty = [this, order] {
    try {
      tbizfej_.ensureIndexTag("datumkod", "DATUMKOD");
      tbizfej_.empty();
      while (!tbizfej_.eof()) tbizfej_.deleteRecord();
      // On the empty table the order costs nothing.
      if (!order.empty()) tbizfej_.setOrder(order);
    } catch (...) {
      emptyingFailed_ = std::current_exception();
    }
  };
  try {
    emptying_ = std::thread(empty);
  } catch (const std::system_error&) {
    empty();  // no thread to be had: emptied first
  }

  findings_ = CollectionFindings{};
  customerCodes_.clear();
  rowsByDay_.clear();
  allNumbers_.clear();
  cancelledNumbers_.clear();
  collectedNumbers_.clear();
  try {
    forras_atvetel(tablefile::kMszkifej);
    forras_atvetel(tablefile::kMszkifejValuta);
  } catch (...) {
    // An emptying that failed came first: its error is the one reported.
    waitForEmptyWork();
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
  if (copied_) {
    try {
      copied_(customerCodes_);
    } catch (...) {
      // What it does ahead is done later all the same.
    }
  }
  // The numbers are compared on a thread of their own meanwhile: they touch
  // no table.
  std::exception_ptr numbersFailed;
  const auto compare = [this, &numbersFailed] {
    try {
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
    } catch (...) {
      numbersFailed = std::current_exception();
    }
  };
  std::thread numbers;
  const ScopedJoin joinNumbers(numbers);
  try {
    numbers = std::thread(compare);
  } catch (const std::system_error&) {
    compare();  // no thread to be had: compared first
  }
  // Every tag's tree, built once from the keys of the refill.
  tbizfej_.updateIndexes();
  // The records, their count and the index are on the disk before the
  // export reports success.
  if (syncHere_) tbizfej_.syncToDisk();
  if (numbers.joinable()) numbers.join();
  if (numbersFailed) std::rethrow_exception(numbersFailed);
}

void InvoiceCollection::waitForEmptyWork() {
  if (emptying_.joinable()) emptying_.join();
  if (emptyingFailed_) std::rethrow_exception(std::exchange(emptyingFailed_, nullptr));
}

void InvoiceCollection::forras_atvetel(std::string_view fileName) {
  if (observer_) observer_->shown();

  forrasfej_.close();
  forrasfej_.open(findTableFile(folder_, fileName), sourceOptions());

  const SourceFields sf(forrasfej_);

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

  // From here on the work table is read and written, and the customer table read.
  waitForEmptyWork();
  if (learning_.joinable()) learning_.join();
  if (!customers_->laidOut) customers_->layOut(tbizfej_, tugyfelek_);
  const WorkFields wf(tbizfej_);

  // The customer's columns, laid out as the work table takes them.
  const std::vector<FieldDef>& wdefs = tbizfej_.fields();
  const auto wdef = [&](int i) -> const FieldDef& { return wdefs[static_cast<size_t>(i)]; };
  const auto& customerOrder = customers_->order;
  const size_t customerBytes = customers_->bytes;
  const bool customerSideBySide = customers_->sideBySide;
  auto lookUp = [&](std::string_view avkod) -> const CustomerColumns& {
    const CustomerColumns& c = customers_->get(avkod, [&](std::string_view kod) {
      if (tugyfelek_.locate("KOD", cp852::toUtf8(kod))) return customers_->columnsOf(tugyfelek_);
      return CustomerColumns{};
    });
    if (!c.told) {
      c.told = true;
      customerCodes_.emplace_back(avkod);
    }
    return c;
  };
  const Decimal one = Decimal::fromInt(1);
  const std::string tableName(fileName);
  findings_.taken.emplace_back(tableName, 0);
  uint64_t& taken = findings_.taken.back().second;

  // The source columns read, and the work record made from them: every
  // column blank, then the columns taken over written as setRaw, setDate
  // and setNumber write them.
  const std::vector<FieldDef>& sdefs = forrasfej_.fields();
  const auto sdef = [&](int i) -> const FieldDef& { return sdefs[static_cast<size_t>(i)]; };
  const auto sspan = [&](int i) { return Span(sdef(i)); };
  const Span sKod = sspan(sf.kod), sAvkod = sspan(sf.avkod), sDatum = sspan(sf.datum), sDeviza = sspan(sf.devizakod),
             sArfolyam = sspan(sf.arfolyam), sKodHosszu = sspan(sf.kodHosszu), sStorno = sspan(sf.storno),
             sAfa = sspan(sf.afaErtek), sSzamlft = sspan(sf.szamlft);
  const Span wDatum(wdef(wf.datum));
  const FieldDef& wDatumDef = wdef(wf.datum);
  const bool datumIsDate = wDatumDef.type == 'D' && wDatumDef.length == 8;
  const size_t recordLength = static_cast<size_t>(tbizfej_.recordLength());
  std::string datumkod;
  uint64_t* dayCount = nullptr;  // the count of the day of the invoice before
  Date dayCountFor;

  // The invoice's code as error texts quote it.
  const auto kodShown = [&] { return "'" + cp852::forMessage(trimRight(forrasfej_.raw(sf.kod))) + "'"; };
  // A value that the work table cannot hold names the invoice it comes from.
  const auto valueError = [&](const TableError& e, const std::string& kod, uint32_t recno) {
    return TableError(Message(MsgId::InvoiceValue, {e.message(), kod, recno, forrasfej_.file().string()}));
  };

  // Makes the work record of the current source invoice at r, which is
  // blank, as append() and the column writes would make it, but for the
  // customer's columns, and notes what the summary notes of it, but for its
  // customer. Reads the source table, never the work table nor the customer
  // table: a value that a work column refuses is thrown as a Refused, which
  // the storing thread writes through the table so that the table reports
  // it. `valuesRead` tells whether the invoice's values could be read when
  // it throws.
  DbfDateReader dates;
  const auto make = [&](std::string_view src, char* const r, bool& valuesRead) {
    valuesRead = false;
    // A column's bytes and a number column's text, as setRaw and setNumber write them.
    const auto putRaw = [r, &wdef](int field, std::string_view bytes) {
      const FieldDef& f = wdef(field);
      field_codec::putRaw(f, bytes, r + f.offset);
    };
    const auto putNumber = [r, &wdef](int field, const Decimal& v) {
      const FieldDef& f = wdef(field);
      return field_codec::putNumber(f, v, r + f.offset);
    };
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
      if (auto d = dates.read(sDatum.in(src)))
        datum = *d;
      else
        datum = forrasfej_.getDate(sf.datum);  // throws likewise
      arfolyam = number(sArfolyam, sf.arfolyam);
      szamlft = number(sSzamlft, sf.szamlft);
      afa = number(sAfa, sf.afaErtek);
    } catch (const TableError& e) {
      throw TableError(Message(MsgId::InvoiceKod, {e.message(), kodShown()}));
    }
    valuesRead = true;
    const std::string_view kod = trimRight(sKod.in(src));
    const std::string_view avkodRaw = trimRight(sAvkod.in(src));
    const std::string_view deviza = trimRight(sDeviza.in(src));
    const std::string_view kodHosszu = trimRight(sKodHosszu.in(src));
    const std::string_view storno = trimRight(sStorno.in(src));

    // An amount times the rate too wide for the work column names the
    // invoice it comes from.
    try {
      putRaw(wf.kod, kod);
      // A day that was read is eight digits in the source: its text and its
      // stored form are those digits (day zero, a blank date, is neither).
      const std::string_view datumRaw = sDatum.in(src);
      const bool digitsRead = !datum.isZero() && datumRaw.size() == 8;
      if (digitsRead && kod.size() <= 16) {
        // "2016.03.05" and the code, made in place.
        char key[26];
        std::memcpy(key, datumRaw.data(), 4);
        key[4] = '.';
        std::memcpy(key + 5, datumRaw.data() + 4, 2);
        key[7] = '.';
        std::memcpy(key + 8, datumRaw.data() + 6, 2);
        bytes::copySmall(key + 10, kod.data(), kod.size());
        putRaw(wf.datumkod, std::string_view(key, 10 + kod.size()));
      } else {
        if (digitsRead)
          datumkod.assign(datumRaw.substr(0, 4)).append(1, '.').append(datumRaw.substr(4, 2)).append(1, '.').append(datumRaw.substr(6, 2));
        else
          datumkod.assign(datum.text());
        datumkod.append(kod);
        putRaw(wf.datumkod, datumkod);
      }
      if (!datumIsDate) throw Refused{wf.datum, std::nullopt, datum};  // the column holds no date
      if (datum.isZero()) {
        std::memset(r + wDatum.offset, ' ', 8);
      } else if (digitsRead) {
        std::memcpy(r + wDatum.offset, datumRaw.data(), 8);
      } else {
        const std::string digits = datum.dbfText();
        if (digits.size() != 8) throw Refused{wf.datum, std::nullopt, datum};
        std::memcpy(r + wDatum.offset, digits.data(), 8);
      }
      putRaw(wf.avkod, avkodRaw);
      const Decimal arfolyamStored = arfolyam.rounded(wdef(wf.arfolyam).decimals);
      if (!putNumber(wf.arfolyam, arfolyamStored)) throw Refused{wf.arfolyam, arfolyamStored, {}};
      putRaw(wf.kodHosszu, kodHosszu);
      putRaw(wf.storno, storno);

      // The customer's columns are copied by the storing thread.

      // A forint invoice has no currency code of its own.
      putRaw(wf.devizakod, deviza.empty() ? std::string_view("HUF") : deviza);

      // Amounts in another currency are converted to forints: the exact
      // product, rounded half away from zero to the work column's decimals.
      if (!arfolyam.isZero() && arfolyam != one) {
        szamlft = szamlft * arfolyam;
        afa = afa * arfolyam;
      }
      const Decimal szamlftStored = szamlft.rounded(wdef(wf.szamlft).decimals);
      if (!putNumber(wf.szamlft, szamlftStored)) throw Refused{wf.szamlft, szamlftStored, {}};
      const Decimal afaStored = afa.rounded(wdef(wf.afaErtek).decimals);
      if (!putNumber(wf.afaErtek, afaStored)) throw Refused{wf.afaErtek, afaStored, {}};
    } catch (const std::overflow_error&) {
      throw TableError(Message::withComponent(
          tbizfej_.component(), Message(MsgId::InvoiceAmountsTooLarge, {kodShown(), forrasfej_.recno(),
                                                                        forrasfej_.file().string(),
                                                                        tbizfej_.file().string()})));
    }
    // Invoices of one day mostly come one after the other.
    if (!dayCount || dayCountFor != datum) {
      dayCountFor = datum;
      dayCount = &rowsByDay_[datum.serial()];
    }
    ++*dayCount;

    // What the summary notes of the invoice stored; its customer is noted
    // by the storing thread.
    ++taken;
    collectedNumbers_.push(textHash(kodHosszu));
    if (!storno.empty()) cancelledNumbers_.insert(invoiceNumberHash(storno));
    if (arfolyam.isZero() && !deviza.empty() && !isForint(deviza))
      note(findings_.currencyWithoutRate, [&] { return FoundInvoice{forrasfej_.getString(sf.kodHosszu), datum.text()}; });
    return MadeRow{datum};
  };

  // The copy runs on two threads. The making thread reads the source
  // records in code order and makes their work records, a batch at a time,
  // but for the customers' columns. This thread looks up the customers of a
  // batch in the same order and notes what the summary notes of them; then,
  // invoice by invoice, it adds the customer's columns to the record, tells
  // the observer of the invoice and stores its record, so that the observer
  // hears of every invoice before it is stored. The records made before one
  // that fails are stored; then the observer hears of that one, and its
  // error ends the copy.
  using Batches = BatchQueue<MadeRow>;
  constexpr size_t kRows = 1024;
  // The storing thread reads an invoice's KOD, AVKOD and KOD_HOSSZU in its
  // work record where the work column is at least as wide as the source
  // column (the bytes are copied as they are and padded with blanks); the
  // others are read in the stretch of the source record that holds them,
  // carried after the work record. A batch's bytes: each work record
  // followed by its carried bytes.
  size_t carriedFrom = SIZE_MAX, carriedTo = 0;
  const std::pair<int, int> readColumns[] = {{sf.kod, wf.kod}, {sf.avkod, wf.avkod}, {sf.kodHosszu, wf.kodHosszu}};
  for (const auto& [s, w] : readColumns) {
    if (wdef(w).length >= sdef(s).length) continue;
    carriedFrom = std::min(carriedFrom, static_cast<size_t>(sdef(s).offset));
    carriedTo = std::max(carriedTo, static_cast<size_t>(sdef(s).offset) + static_cast<size_t>(sdef(s).length));
  }
  if (carriedTo == 0) carriedFrom = 0;
  const size_t stride = recordLength + (carriedTo - carriedFrom);
  const auto readAt = [&](int s, int w) {
    Span at(sdef(s));
    at.offset = wdef(w).length >= sdef(s).length ? static_cast<size_t>(wdef(w).offset)
                                                 : recordLength + at.offset - carriedFrom;
    return at;
  };
  const Span rKod = readAt(sf.kod, wf.kod), rAvkod = readAt(sf.avkod, wf.avkod),
             rKodHosszu = readAt(sf.kodHosszu, wf.kodHosszu);
  Batches batches;
  std::exception_ptr failed;
  std::optional<Refused> refused;
  std::string failedKod, failedKodShown;
  uint32_t failedRecno = 0;
  bool failedOnRecord = false;  // not in moving on to the next record
  // The failing invoice's customer code, when its values could be read: the
  // customer is looked up before its values are stored, and a look-up that
  // fails is the error reported.
  std::optional<std::string> failedAvkod;
  std::thread making([&] {
    typename Batches::Batch b = batches.spare();
    b.bytes.reserve(kRows * stride);
    b.rows.reserve(kRows);
    bool valuesRead = false;
    // The failing invoice, as the storing thread needs it.
    const auto noteFailing = [&] {
      failedOnRecord = true;
      if (observer_) {
        std::string buffer;
        failedKod = std::string(forrasfej_.getString(sf.kod, buffer));
      }
      if (valuesRead) failedAvkod = std::string(trimRight(forrasfej_.raw(sf.avkod)));
    };
    try {
      for (; !forrasfej_.eof(); forrasfej_.next()) {
        const std::string_view src = forrasfej_.record();
        const size_t at = b.bytes.size();
        valuesRead = false;
        try {
          b.bytes.append(recordLength, ' ');
          b.bytes.append(src.substr(carriedFrom, carriedTo - carriedFrom));
          b.rows.push_back(make(src, b.bytes.data() + at, valuesRead));
        } catch (const Refused& r) {
          b.bytes.resize(at);
          noteFailing();
          refused = r;
          failedKodShown = kodShown();
          failedRecno = forrasfej_.recno();
          break;
        } catch (...) {
          b.bytes.resize(at);
          noteFailing();
          failed = std::current_exception();
          break;
        }
        if (b.rows.size() == kRows) {
          if (!batches.push(std::move(b))) return;
          b = batches.spare();
          b.bytes.reserve(kRows * stride);
          b.rows.reserve(kRows);
        }
      }
    } catch (...) {
      // Moving on in the source table failed.
      failed = std::current_exception();
    }
    if (!b.rows.empty() && !batches.push(std::move(b))) return;
    batches.finish();
  });
  // Whatever ends this thread's part, the making thread is stopped and
  // joined before anything it uses goes away.
  const ScopedJoin join(making, [&batches] { batches.stop(); });

  // An interrupt stops the refill between two invoices; the records taken
  // so far are stored and the index brought up to date, so that the table
  // stays whole.
  const auto announce = [&](std::string_view kod) {
    if (interruptRequested()) {
      tbizfej_.updateIndexes();
      throwIfInterrupted();
    }
    if (observer_) {
      observer_->progress(tableName, kod);
      observer_->processEvents();
    }
  };

  // What the summary notes of an invoice's customer, from its row in the batch.
  std::string textBuffer;
  const auto noteCustomer = [&](std::string_view bytes, const MadeRow& row, const CustomerColumns& customer) {
    if (customer.found && !customer.incomplete) return;
    auto example = [&] {
      return FoundInvoice{std::string(field_codec::readText(sdef(sf.kodHosszu).type, rKodHosszu.in(bytes), textBuffer)), row.datum.text()};
    };
    note(customer.found ? findings_.customerIncomplete : findings_.customerNotFound, example);
  };

  // Where each record's customer columns are (kNoCustomer: none found).
  constexpr uint32_t kNoCustomer = UINT32_MAX;
  std::vector<uint32_t> customerAt;
  customerAt.reserve(kRows);
  // A record is stored from a copy of its own, with its customer's columns:
  // the batch is only read here, so that the making thread finds its bytes
  // unchanged when it fills the batch again.
  std::string record(recordLength, ' ');
  std::string kodBuffer;
  typename Batches::Batch b;
  while (batches.pop(b)) {
    const std::string_view bytes(b.bytes);
    const size_t n = b.rows.size();
    const auto rowOf = [&](size_t i) { return bytes.substr(i * stride, stride); };
    const auto kodOf = [&](size_t i) {
      return observer_ ? field_codec::readText(sdef(sf.kod).type, rKod.in(rowOf(i)), kodBuffer) : std::string_view();
    };
    // The customers, looked up in the invoices' order; where they are looked
    // up is fetched a few invoices ahead, as they come in no order, and the
    // customer codes that tell where a few invoices further. A look-up that
    // fails ends the copy at its invoice.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < n && i < 2 * kAhead; ++i) fetchBytes(bytes.data() + i * stride + rAvkod.offset, rAvkod.length);
    for (size_t i = 0; i < n && i < kAhead; ++i) customers_->prefetch(trimRight(rAvkod.in(rowOf(i))));
    customerAt.resize(n);
    size_t good = n;  // the records before the first whose customer could not be looked up
    std::exception_ptr lookUpFailed;
    for (size_t i = 0; i < n; ++i) {
      if (i + 2 * kAhead < n) fetchBytes(bytes.data() + (i + 2 * kAhead) * stride + rAvkod.offset, rAvkod.length);
      if (i + kAhead < n) customers_->prefetch(trimRight(rAvkod.in(rowOf(i + kAhead))));
      const std::string_view row = rowOf(i);
      const CustomerColumns* customer;
      try {
        customer = &lookUp(trimRight(rAvkod.in(row)));
      } catch (...) {
        lookUpFailed = std::current_exception();
        good = i;
        break;
      }
      customerAt[i] = customer->found ? customer->at : kNoCustomer;
      noteCustomer(row, b.rows[i], *customer);
    }
    // The records, each with its customer's columns, whose bytes are fetched
    // a few records ahead.
    const char* const columns = customers_->columns.data();
    for (size_t i = 0; i < good && i < kAhead; ++i)
      if (customerAt[i] != kNoCustomer) fetchBytes(columns + customerAt[i], customerBytes);
    for (size_t i = 0; i < good; ++i) {
      if (i + kAhead < good && customerAt[i + kAhead] != kNoCustomer)
        fetchBytes(columns + customerAt[i + kAhead], customerBytes);
      char* const r = record.data();
      std::memcpy(r, bytes.data() + i * stride, recordLength);
      if (customerAt[i] != kNoCustomer) {
        const char* from = columns + customerAt[i];
        if (customerSideBySide) {
          std::memcpy(r + customerOrder[0].first.offset, from, customerBytes);
        } else {
          for (const auto& [span, which] : customerOrder) {
            std::memcpy(r + span.offset, from, span.length);
            from += span.length;
          }
        }
      }
      announce(kodOf(i));
      tbizfej_.appendRecord(record);
    }
    if (lookUpFailed) {
      announce(kodOf(good));
      std::rethrow_exception(lookUpFailed);
    }
    batches.giveBack(std::move(b));
  }
  making.join();
  if (!failed && !refused) {
    if (observer_) observer_->hidden();
    return;
  }
  if (failedAvkod) {
    try {
      lookUp(*failedAvkod);
    } catch (...) {
      failed = std::current_exception();
      refused.reset();
    }
  }
  if (failedOnRecord) announce(failedKod);
  if (refused) {
    // Written through the table, which refuses it with its own words.
    try {
      tbizfej_.append();
      if (refused->number)
        tbizfej_.setNumber(refused->field, *refused->number);
      else
        tbizfej_.setDate(refused->field, refused->date);
    } catch (const TableError& e) {
      throw valueError(e, failedKodShown, failedRecno);
    }
    throw std::logic_error("The work table took a value it had refused.");
  }
  std::rethrow_exception(failed);
}


}  // namespace ptg
