// The document after the refill of the work table: the page count, the
// envelope and cover page, the page headers and the invoice rows.

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "data/batch_queue.h"
#include "data/byte_order.h"
#include "data/clock.h"
#include "data/cp852.h"
#include "data/date.h"
#include "data/field_codec.h"
#include "data/scoped_join.h"
#include "data/text.h"
#include "export/alap.h"
#include "export/customer_texts.h"
#include "export/nav_export.h"
#include "export/paging.h"
#include "export/summary_rows.h"

namespace ptg {

namespace {

constexpr std::string_view kGyoker =
    "<nyomtatvanyok xmlns=\"http://www.apeh.hu/abev/nyomtatvanyok/2005/01\">";

DocumentWriter& writerOf(DocumentWriter* kimenet) {
  if (!kimenet) throw std::logic_error("no document is being written");
  return *kimenet;
}

// Where a cover field's value comes from.
enum class Forras { Ures, System, Ptgszla, TolDatum, IgDatum, LapokSzama };

struct BoritoMezo {
  std::string_view eazon;
  Forras forras;
  std::string_view oszlop;
};

// The 29 fields of the cover page, in the order written.
constexpr std::array<BoritoMezo, 29> kBoritoMezok{{
    {"0A0001C001A", Forras::System, "ADOSZAM"},
    {"0A0001C004A", Forras::System, "TULAJDONOS"},
    {"0A0001C005A", Forras::Ures, ""},
    {"0A0001C006A", Forras::Ures, ""},
    {"0A0001C007A", Forras::System, "IRSZAM"},
    {"0A0001C008A", Forras::System, "VAROS"},
    {"0A0001C009A", Forras::System, "R_CIMNEV"},
    {"0A0001C010A", Forras::System, "R_JELLEG"},
    {"0A0001C011A", Forras::System, "R_HAZSZAM"},
    {"0A0001C012A", Forras::System, "R_EPULET"},
    {"0A0001C013A", Forras::System, "R_LEPCSOHA"},
    {"0A0001C014A", Forras::System, "R_SZINT"},
    {"0A0001C015A", Forras::System, "R_AJTO"},
    {"0A0001C016A", Forras::Ures, ""},
    {"0A0001C017A", Forras::Ures, ""},
    {"0A0001C018A", Forras::Ptgszla, "IRSZAM"},
    {"0A0001C019A", Forras::Ptgszla, "VAROS"},
    {"0A0001C020A", Forras::Ptgszla, "R_CIMNEV"},
    {"0A0001C021A", Forras::Ptgszla, "R_JELLEG"},
    {"0A0001C022A", Forras::Ptgszla, "R_HAZSZAM"},
    {"0A0001C023A", Forras::Ptgszla, "R_EPULET"},
    {"0A0001C024A", Forras::Ptgszla, "R_LEPCSOHA"},
    {"0A0001C025A", Forras::Ptgszla, "R_SZINT"},
    {"0A0001C026A", Forras::Ptgszla, "R_AJTO"},
    {"0A0001C027A", Forras::Ptgszla, "UGYINTEZO"},
    {"0A0001C028A", Forras::Ptgszla, "TELEFON"},
    {"0A0001D001A", Forras::TolDatum, ""},
    {"0A0001D002A", Forras::IgDatum, ""},
    {"0A0001D005A", Forras::LapokSzama, ""},
}};

// The page-header fields that name the cash-receiving place (B005A to
// B015A, no district), after the taxpayer's B003A and B006A.
struct PenztarMezo {
  std::string_view kod;
  std::string_view oszlop;
};
constexpr std::array<PenztarMezo, 10> kPenztarMezok{{
    {"B005A", "TULAJDONOS"},
    {"B007A", "IRSZAM"},
    {"B008A", "VAROS"},
    {"B009A", "R_CIMNEV"},
    {"B010A", "R_JELLEG"},
    {"B011A", "R_HAZSZAM"},
    {"B012A", "R_EPULET"},
    {"B013A", "R_LEPCSOHA"},
    {"B014A", "R_SZINT"},
    {"B015A", "R_AJTO"},
}};

// Where a column's bytes lie in a work record.
struct Darab {
  size_t from = 0, length = 0;
  std::string_view of(std::string_view rec) const { return rec.substr(from, length); }
};

Darab darabOf(const DbfTable& t, int field) {
  const FieldDef& f = t.fields()[static_cast<size_t>(field)];
  return {static_cast<size_t>(f.offset), static_cast<size_t>(f.length)};
}

}  // namespace

struct NavPtgszlahExport::PageState {
  // `szovegek`: the customers' texts made ahead for this document, if any.
  PageState(NavPtgszlahExport& e, std::unique_ptr<CustomerTexts> szovegek = nullptr)
      : work(e.tbizfej_),
        datum(work.requireField("DATUM")),
        kodHosszu(work.requireField("KOD_HOSSZU")),
        storno(work.requireField("STORNO")),
        avkod(work.requireField("AVKOD")),
        szamlft(work.requireField("SZAMLFT")),
        afaErtek(work.requireField("AFA_ERTEK")),
        ugyfel_szovegek(szovegek ? std::move(szovegek) : std::make_unique<CustomerTexts>(e.tugyfelek_)),
        kodTipus(work.fields()[static_cast<size_t>(kodHosszu)].type),
        stornoTipus(work.fields()[static_cast<size_t>(storno)].type),
        avkodBajtjai(darabOf(work, avkod)),
        kodBajtjai(darabOf(work, kodHosszu)),
        stornoBajtjai(darabOf(work, storno)),
        masolat(avkodBajtjai.length + kodBajtjai.length + stornoBajtjai.length),
        datumBajtjai(darabOf(work, datum)),
        szamlftBajtjai(darabOf(work, szamlft)),
        afaBajtjai(darabOf(work, afaErtek)),
        adoszam(e.in_.system.get("ADOSZAM")),
        tulajdonos(e.in_.system.get("TULAJDONOS")) {
    for (size_t i = 0; i < kPenztarMezok.size(); ++i)
      penztar[i] = e.in_.penzatv.get(kPenztarMezok[i].oszlop);
  }

  // The name and address written for a customer code (its stored bytes).
  CustomerTexts::Texts ugyfel(std::string_view kod) { return ugyfel_szovegek->get(kod); }

  // What a row hands from the reading thread to the writing one of its
  // record: the bytes of its AVKOD, KOD_HOSSZU and STORNO, one after the
  // other, `masolat` bytes in all.
  void masol(std::string& to, std::string_view rec) const {
    to.append(avkodBajtjai.of(rec));
    to.append(kodBajtjai.of(rec));
    to.append(stornoBajtjai.of(rec));
  }
  std::string_view avkodOf(std::string_view copy) const { return copy.substr(0, avkodBajtjai.length); }
  std::string_view kodOf(std::string_view copy) const { return copy.substr(avkodBajtjai.length, kodBajtjai.length); }
  std::string_view stornoOf(std::string_view copy) const {
    return copy.substr(avkodBajtjai.length + kodBajtjai.length, stornoBajtjai.length);
  }

  DbfTable& work;
  int datum, kodHosszu, storno, avkod, szamlft, afaErtek;
  std::unique_ptr<CustomerTexts> ugyfel_szovegek;
  char kodTipus, stornoTipus;  // of KOD_HOSSZU and STORNO
  Darab avkodBajtjai, kodBajtjai, stornoBajtjai;
  size_t masolat;
  Darab datumBajtjai, szamlftBajtjai, afaBajtjai;  // read by the reading thread
  std::string adoszam;     // of tsystem
  std::string tulajdonos;  // of tsystem
  std::array<std::string, kPenztarMezok.size()> penztar;
  // Where the texts of a row that are not ASCII are made.
  std::string stornoBuffer, kodBuffer;
  // The id of a row's fields, its first sorAzonFej characters those of page sorAzonLap.
  std::string sorAzon;
  int32_t sorAzonLap = 0;
  size_t sorAzonFej = 0;
};

void NavPtgszlahExport::szamoldmeg() {
  const int datum = tbizfej_.requireField("DATUM");
  Lapozas lapozas;
  int32_t lapok = 0;
  sorok_ = 0;
  for (tbizfej_.first(); !tbizfej_.eof(); tbizfej_.next()) {
    if (lapozas.sor(tbizfej_.getDate(datum)) != Lapozas::Lap::Folytatodik) ++lapok;
    ++sorok_;
  }
  utolso_datum = lapozas.utolso().text();
  lapok_szama = std::to_string(lapok);
  tbizfej_.first();
}

void NavPtgszlahExport::lapokNaponkent() {
  Lapozas lapozas;
  int32_t lapok = 0;
  sorok_ = 0;
  for (const auto& [nap, sorok] : napiSorok_) {
    const Date d = Date::fromSerial(nap);
    for (uint64_t i = 0; i < sorok; ++i)
      if (lapozas.sor(d) != Lapozas::Lap::Folytatodik) ++lapok;
    sorok_ += sorok;
  }
  utolso_datum = lapozas.utolso().text();
  lapok_szama = std::to_string(lapok);
}

void NavPtgszlahExport::borito() {
  DocumentWriter& out = writerOf(kimenet);
  const FieldValues& sys = in_.system;
  out.line("<?xml version=\"1.0\" encoding=\"utf-8\" ?>");
  out.line(kGyoker);
  out.line("<nyomtatvany>");
  out.line("<nyomtatvanyinformacio>");
  out.line("<nyomtatvanyazonosito>PTGSZLAH</nyomtatvanyazonosito>");
  out.line("<nyomtatvanyverzio>2.0</nyomtatvanyverzio>");
  out.line("<adozo>");
  adozo_nev = std::string(trim(sys.get("TULAJDONOS")));
  adozo_nev += ' ';
  adozo_nev += trim(sys.get("TULAJDON1"));
  out.element("nev", adozo_nev);
  out.element("adoszam", sys.get("ADOSZAM"));
  out.line("</adozo>");
  out.line("<idoszak>");
  tol_datum = parseDateText(in_.kezdoDatum).text();
  const std::string tol = datumvagas(tol_datum);
  out.element("tol", tol);
  ig_datum = parseDateText(in_.zaroDatum).text();
  const std::string ig = datumvagas(ig_datum);
  out.element("ig", ig);
  out.line("</idoszak>");
  out.line("</nyomtatvanyinformacio>");
  out.line("<mezok>");
  for (const BoritoMezo& m : kBoritoMezok) {
    switch (m.forras) {
      case Forras::Ures: out.field(m.eazon, {}); break;
      case Forras::System: out.field(m.eazon, sys.get(m.oszlop)); break;
      case Forras::Ptgszla: out.field(m.eazon, in_.ptgszla.get(m.oszlop)); break;
      case Forras::TolDatum: out.field(m.eazon, tol); break;
      case Forras::IgDatum: out.field(m.eazon, ig); break;
      case Forras::LapokSzama: out.field(m.eazon, lapok_szama); break;
    }
  }
}

struct NavPtgszlahExport::Sor {
  Lapozas::Lap lap = Lapozas::Lap::Folytatodik;
  int32_t sorszam = 0;  // on its page
  Date datum;
  Decimal egesz;  // the exact sum of the two stored amounts, its fraction dropped
  std::string_view nev, cim;  // the customer's texts as written
  size_t at = 0;  // where the bytes copied of its record begin in a batch
};

void NavPtgszlahExport::lapfejeles() {
  std::optional<PageState> sajat;
  PageState& st = lapok_ ? *lapok_ : sajat.emplace(*this);
  lapfejelesOf(tbizfej_.getDate(st.datum), st);
}

void NavPtgszlahExport::lapfejelesOf(Date datum, PageState& st) {
  DocumentWriter& out = writerOf(kimenet);
  std::string eazon = "0B";  // 11 or 13 characters: no allocation
  eazon += vezeto_nullak(lapszam, 4);
  const size_t alap = eazon.size();
  auto mezo = [&](std::string_view kod, std::string_view value) {
    eazon.resize(alap);
    eazon += kod;
    out.field(eazon, value);
  };
  mezo("B001A", datumvagas(datum.text()));
  if (rows_) rows_->page();
  mezo("B002A", std::to_string(lapszam));
  mezo("B003A", st.adoszam);
  mezo("B006A", st.tulajdonos);
  for (size_t i = 0; i < kPenztarMezok.size(); ++i) mezo(kPenztarMezok[i].kod, st.penztar[i]);
}

void NavPtgszlahExport::szamlasor() {
  writerOf(kimenet);
  std::optional<PageState> sajat;
  PageState& st = lapok_ ? *lapok_ : sajat.emplace(*this);
  Sor sor;
  const CustomerTexts::Texts u = st.ugyfel(trimRight(tbizfej_.raw(st.avkod)));
  sor.nev = u.nev;
  sor.cim = u.cim;
  sor.egesz = (tbizfej_.getNumber(st.szamlft) + tbizfej_.getNumber(st.afaErtek)).truncated();
  szamlasorOf(tbizfej_.raw(st.kodHosszu), tbizfej_.raw(st.storno), sor, st);
}

void NavPtgszlahExport::szamlasorOf(std::string_view kodRaw, std::string_view stornoRaw, const Sor& sor,
                                    PageState& st) {
  DocumentWriter& out = writerOf(kimenet);
  // "0B", the page, "C", the row, "AA": the page's part is made once a page.
  std::string& eazon = st.sorAzon;
  if (st.sorAzonLap != lapszam || st.sorAzonFej == 0) {
    eazon = "0B";
    appendLeadingZeros(eazon, lapszam, 4);
    eazon += 'C';
    st.sorAzonLap = lapszam;
    st.sorAzonFej = eazon.size();
  }
  eazon.resize(st.sorAzonFej);
  appendLeadingZeros(eazon, sorszam, 4);
  eazon += "AA";
  const size_t oszlop = eazon.size() - 2;

  // The customer's texts are fetched while the fields before them are made.
  for (size_t at = 0; at < sor.nev.size() + sor.cim.size(); at += 64) __builtin_prefetch(sor.nev.data() + at);
  const std::string_view storno = field_codec::readText(st.stornoTipus, stornoRaw, st.stornoBuffer);
  const std::string_view kodHosszu = field_codec::readText(st.kodTipus, kodRaw, st.kodBuffer);
  const std::string osszeg = sor.egesz.toString();  // whole: its digits
  // Fixed words, digits and the customer's texts (made by xmlValue) are
  // written as they are; the invoice's numbers are escaped.
  out.fields(eazon, oszlop,
             {{'A', kodHosszu, false},
              {'B', storno.empty() ? "NOR" : "MN", true},
              {'C', storno, false},
              {'D', sor.nev, true},
              {'E', sor.cim, true},
              {'F', "HUF", true},
              {'G', osszeg, true}});
  if (rows_) rows_->row(kodRaw, !storno.empty(), stornoRaw, kodHosszu, sor.egesz);
}

void NavPtgszlahExport::ugyfelOlvasasa(Sor& sor, std::string_view avkod) {
  const CustomerTexts::Texts u = lapok_->ugyfel(trimRight(avkod));
  sor.nev = u.nev;
  sor.cim = u.cim;
}

void NavPtgszlahExport::sorKiirasa(std::string_view kodRaw, std::string_view stornoRaw, const Sor& sor) {
  PageState& st = *lapok_;
  SummaryRows& osszegzes = *rows_;
  const Date d = sor.datum;
  switch (sor.lap) {
    case Lapozas::Lap::Folytatodik:
      break;
    case Lapozas::Lap::Elso:
      lapszam = 1;
      utolso_datum = d.text();
      osszegzes.day(d);
      lapfejelesOf(d, st);
      break;
    case Lapozas::Lap::UjNap:
      ++lapszam;
      osszegzes.day(d);
      lapfejelesOf(d, st);
      utolso_datum = d.text();
      break;
    case Lapozas::Lap::Betelt:
      ++lapszam;
      lapfejelesOf(d, st);
      break;
  }
  sorszam = sor.sorszam;
  szamlasorOf(kodRaw, stornoRaw, sor, st);
}

uint64_t NavPtgszlahExport::sorokKetSzalon(Lapozas& lapozas, const std::string& dokumentum) {
  // This thread reads the records in date order: each row's date and place
  // on its page, its customer and its amount, and a copy of the bytes of
  // the columns that the writing thread reads. The writing thread makes
  // their rows in the same order, with the summary and the document, which
  // this thread leaves alone until it has joined. The observer is told here
  // of the rows handed over.
  using Batches = BatchQueue<Sor>;
  constexpr size_t kRows = 1024;  // in a batch
  Batches batches;
  constexpr size_t kAhead = 8;
  PageState& st = *lapok_;
  // The customers of a batch's rows are looked up together, each one's
  // place in the cache fetched a few rows before it is read. An error ends
  // the batch with the customers of the rows before the row that failed,
  // and that row's own when its date was read, as a row at a time would.
  const auto ugyfelek = [&](typename Batches::Batch& b, size_t rows) {
    const std::string_view bytes(b.bytes);
    const auto avkod = [&](size_t i) { return st.avkodOf(bytes.substr(b.rows[i].at)); };
    for (size_t i = 0; i < rows && i < kAhead; ++i) st.ugyfel_szovegek->prefetch(trimRight(avkod(i)));
    for (size_t i = 0; i < rows; ++i) {
      if (i + kAhead < rows) st.ugyfel_szovegek->prefetch(trimRight(avkod(i + kAhead)));
      ugyfelOlvasasa(b.rows[i], avkod(i));
    }
  };
  std::exception_ptr failed;
  std::thread writing([&] {
    try {
      typename Batches::Batch b;
      while (batches.pop(b)) {
        const std::string_view bytes(b.bytes);
        for (size_t i = 0; i < b.rows.size(); ++i) {
          // The customer's texts of a row a few ahead are fetched meanwhile.
          if (i + kAhead < b.rows.size()) {
            const Sor& ahead = b.rows[i + kAhead];
            for (size_t at = 0; at < ahead.nev.size() + ahead.cim.size(); at += 64)
              __builtin_prefetch(ahead.nev.data() + at);
          }
          const std::string_view copy = bytes.substr(b.rows[i].at, st.masolat);
          sorKiirasa(st.kodOf(copy), st.stornoOf(copy), b.rows[i]);
        }
        batches.giveBack(std::move(b));
      }
    } catch (...) {
      failed = std::current_exception();
      batches.stop();
    }
  });
  // Whatever ends this thread's part, the writing thread is stopped and
  // joined before anything it uses goes away.
  const ScopedJoin join(writing, [&batches] { batches.stop(); });

  uint64_t kiirt = 0;
  uint32_t hatra = CollectionObserver::kWritingStep;
  typename Batches::Batch b = batches.spare();
  bool handed = true;
  DbfDateReader datumok;
  try {
    for (tbizfej_.first(); !tbizfej_.eof(); tbizfej_.next()) {
      Sor& sor = b.rows.emplace_back();
      sor.at = b.bytes.size();
      const std::string_view rec = tbizfej_.record();
      st.masol(b.bytes, rec);
      bool datumOlvasva = false;
      try {
        if (auto d = datumok.read(st.datumBajtjai.of(rec)))
          sor.datum = *d;
        else
          sor.datum = tbizfej_.getDate(st.datum);  // throws, naming the record and the column
        datumOlvasva = true;
        sor.lap = lapozas.sor(sor.datum);
        sor.sorszam = lapozas.sorszam();
        // Plain amount texts are added here; any other the table reads
        // (and reports, naming the record and the column).
        if (auto egesz = wholeSum(st.szamlftBajtjai.of(rec), st.afaBajtjai.of(rec)))
          sor.egesz = *egesz;
        else
          sor.egesz = (tbizfej_.getNumber(st.szamlft) + tbizfej_.getNumber(st.afaErtek)).truncated();
      } catch (...) {
        ugyfelek(b, b.rows.size() - (datumOlvasva ? 0 : 1));
        throw;
      }
      if (b.rows.size() == kRows) {
        ugyfelek(b, b.rows.size());
        if (!(handed = batches.push(std::move(b)))) break;
        b = batches.spare();
      }
      ++kiirt;
      if (observer_ && --hatra == 0) {
        hatra = CollectionObserver::kWritingStep;
        observer_->writing(dokumentum, kiirt, sorok_);
        observer_->processEvents();
      }
    }
    if (handed && !b.rows.empty()) {
      ugyfelek(b, b.rows.size());
      batches.push(std::move(b));
    }
  } catch (...) {
    // The rows handed over before are written first: an error of theirs
    // (a failed write) came before this one.
    batches.finish();
    writing.join();
    if (failed) std::rethrow_exception(failed);
    throw;
  }
  batches.finish();
  writing.join();
  if (failed) std::rethrow_exception(failed);
  return kiirt;
}

void NavPtgszlahExport::writeDocument(ByteSink& sink) {
  // kimenet and lapok_ point at locals of this call: clear them on every way out.
  struct Visszaallit {
    NavPtgszlahExport& e;
    ~Visszaallit() {
      e.kimenet = nullptr;
      e.lapok_ = nullptr;
      e.rows_ = nullptr;
    }
  } visszaallit{*this};

  // Right after its refill, the work table's rows by day give the page
  // count: the rows of one day stand together in its date order (DATUMKOD
  // begins with the whole date text). Otherwise the table is read.
  const bool naponkent = napiSorokFrissek_ &&
                         tbizfej_.fields()[static_cast<size_t>(tbizfej_.requireField("DATUMKOD"))].length >= 10;
  napiSorokFrissek_ = false;
  if (naponkent)
    lapokNaponkent();
  else
    szamoldmeg();
  DocumentWriter writer(sink);
  PageState state(*this, std::move(ugyfelSzovegek_));
  // The summary only watches the document go by.
  SummaryRows osszegzes(summary_, in_, findings_, today_ ? today_() : Clock::today());
  kimenet = &writer;
  lapok_ = &state;
  rows_ = &osszegzes;

  // The observer hears of the rows before the first, every few hundred rows
  // and after the last, and lets events run in between.
  const std::string dokumentum = export_fajl.filename().string();
  uint64_t kiirt = 0;
  uint32_t hatra = CollectionObserver::kWritingStep;
  if (observer_) observer_->writing(dokumentum, 0, sorok_);

  borito();

  // The work table is read in date order (DATUMKOD: date text, then code);
  // a row that starts a page comes after that page's header.
  Lapozas lapozas;
  if (naponkent) {
    // Right after the refill the rows are written on a second thread.
    kiirt = sorokKetSzalon(lapozas, dokumentum);
  } else {
    for (tbizfej_.first(); !tbizfej_.eof(); tbizfej_.next()) {
      Sor sor;
      state.ugyfel_szovegek->prefetch(trimRight(tbizfej_.raw(state.avkod)));
      sor.datum = tbizfej_.getDate(state.datum);
      sor.lap = lapozas.sor(sor.datum);
      sor.sorszam = lapozas.sorszam();
      ugyfelOlvasasa(sor, tbizfej_.raw(state.avkod));
      sor.egesz = (tbizfej_.getNumber(state.szamlft) + tbizfej_.getNumber(state.afaErtek)).truncated();
      sorKiirasa(tbizfej_.raw(state.kodHosszu), tbizfej_.raw(state.storno), sor);
      ++kiirt;
      if (observer_ && --hatra == 0) {
        hatra = CollectionObserver::kWritingStep;
        observer_->writing(dokumentum, kiirt, sorok_);
        observer_->processEvents();
      }
    }
  }

  writer.line("</mezok>");
  writer.line("</nyomtatvany>");
  writer.line("</nyomtatvanyok>");
  if (observer_) observer_->writing(dokumentum, kiirt, sorok_);
  writer.flush();
  osszegzes.finish();
  if (observer_) observer_->written();
}

}  // namespace ptg
