/*
 * Turns the summary of one export into a view (heading, figures in a fixed order, and warnings
 * with Hungarian titles, explanations, counts and examples) and renders that same view three ways:
 * as plain text for the clipboard, as HTML laid out into an A4 PDF with a running head and page
 * numbers, and as a modal, scrollable window. showSummary is the entry point. It first sets aside
 * any earlier summary PDF beside the document. It then either runs the window or, while recording
 * is on, keeps the window unshown in a shared list and hands it to a hook. g_recording, g_onShow
 * and g_shown are that shared state, and setRecording resets all three.
 */
#include "Uosszesito.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "MsgBox.h"
#include "UiCommon.h"

namespace ptg::ui {

namespace fs = std::filesystem;

namespace {

constexpr int kLabelPx = 11;    // labels, figures and buttons, as in the export dialog
constexpr int kTitlePx = 13;    // a warning's title
constexpr int kHeadingPx = 16;  // the window's heading

// The PDF's sizes in points: its text, the heading, and the line above and
// below each page; nothing is drawn smaller than kPdfSmallestPt.
constexpr qreal kPdfTextPt = 10;
constexpr qreal kPdfHeadingPt = 15;
constexpr qreal kPdfSmallestPt = 9;

// A warning: pale yellow, its title red; no warning: the busy window's
// clock green.
const QColor kWarningBackground(0xFF, 0xFF, 0xC0);
const QColor kWarningText(0xC0, 0x00, 0x00);
const QColor kCleanBackground(0xB3, 0xFF, 0xB3);
const QColor kCleanText(0x00, 0x60, 0x00);
// Grey, used for a warning's code in parentheses and for the PDF's running head and page numbers.
const QColor kCodeText(0x60, 0x60, 0x60);

// While set, showSummary builds the window without running it, appends it to g_shown and passes it
// to g_onShow; setRecording sets it and clears the other two.
bool g_recording = false;
std::function<void(Tosszesito&)> g_onShow;
// Held as QPointer so that a window deleted elsewhere reads as null here instead of dangling when
// setRecording walks the list.
QList<QPointer<Tosszesito>> g_shown;

// Going through UTF-16 keeps non-ASCII characters in a path whatever the local code page is.
QString qPath(const fs::path& p) { return QString::fromStdU16String(p.u16string()); }

// The core's UTF-8 path text as a path.
fs::path pathOf(const std::string& utf8) { return fs::path(fromUtf8(utf8).toStdU16String()); }

// An empty value shows as an en dash, so a missing date or name is visible rather than blank.
QString orDash(const std::string& text) { return text.empty() ? QStringLiteral("–") : fromUtf8(text); }

// Digits in groups of three from the right, separated by spaces.
QString grouped(uint64_t n) {
  const QString digits = QString::number(n);
  QString out;
  // lead is the length of the first, possibly short, group; a space goes before each later index
  // whose distance from it is a multiple of three. Example: 1234567 has lead 1, so spaces go
  // before indexes 1 and 4, giving "1 234 567". For 123456, lead is 0 and the i > 0 test keeps a
  // space off the front, giving "123 456".
  const qsizetype lead = digits.size() % 3;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    if (i > 0 && (i - lead) % 3 == 0) out += u' ';
    out += digits[i];
  }
  return out;
}

// "2024/000123 (2024.03.05)"
QString exampleText(const SummaryExample& e) {
  // An invoice without a number shows as a dash; the date in parentheses is added only when the
  // example has one.
  QString t = orDash(e.szamla);
  if (!e.datum.empty()) t += QStringLiteral(" (") + fromUtf8(e.datum) + u')';
  return t;
}

// "Példák: a, b, … és további 240": a warning's examples on one line, as the
// window and the PDF show them; empty when it has none.
QString examplesLine(const Tosszesito::Warning& w) {
  if (w.examples.isEmpty()) return {};
  QString line = QStringLiteral("Példák: ") + w.examples.join(QStringLiteral(", "));
  // The "… és további N" remainder goes after the last example, on the same line.
  if (!w.more.isEmpty()) line += QStringLiteral(", ") + w.more;
  return line;
}

// Plain-text format, so that data containing '<' or '&' is shown as written and never read as rich
// text.
QLabel* label(QWidget* parent, const QString& name, const QString& text, int pixelSize = kLabelPx,
              bool bold = false) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setFont(programFont(pixelSize, bold));
  l->setTextFormat(Qt::PlainText);
  return l;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setFont(programFont(kLabelPx));
  // Without auto-default a focused button does not take Enter, so Enter reaches the one default
  // button (Bezárás).
  b->setAutoDefault(false);
  // Sixteen pixels beyond the style's hint give the caption some air at the small program font.
  b->setMinimumWidth(b->sizeHint().width() + 16);
  return b;
}

void fill(QWidget* w, const QColor& background) {
  QPalette pal = w->palette();
  // The colour is set in all three groups so that the background does not change when the window
  // loses focus or the frame is disabled.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    pal.setColor(group, QPalette::Window, background);
  w->setPalette(pal);
  // A plain QWidget or QFrame paints its Window colour only with auto-fill on.
  w->setAutoFillBackground(true);
}

void colour(QLabel* l, const QColor& text) {
  QPalette pal = l->palette();
  // Same three groups as fill, for the text colour.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    pal.setColor(group, QPalette::WindowText, text);
  l->setPalette(pal);
}

QLabel* iconLabel(QWidget* parent, const QString& name, QStyle::StandardPixmap which, int size) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setPixmap(parent->style()->standardIcon(which, nullptr, parent).pixmap(size, size));
  // A fixed size, so that the icon neither stretches nor shrinks with the row it sits in.
  l->setFixedSize(size, size);
  return l;
}

// A two-column list: each row's name, and its figure aligned right. The
// labels are named `name`_row and `name`_row_ertek.
QWidget* figureList(QWidget* parent, const QString& name, const QList<QPair<QString, QString>>& rows) {
  auto* w = new QWidget(parent);
  w->setObjectName(name);
  auto* g = new QGridLayout(w);
  // Zero margins because the list sits inside a cell of the figures grid, which already has its
  // own margins.
  g->setContentsMargins(0, 0, 0, 0);
  g->setHorizontalSpacing(16);
  g->setVerticalSpacing(1);
  int r = 0;
  for (const auto& [key, value] : rows) {
    g->addWidget(label(w, name + u'_' + key, key), r, 0);
    QLabel* v = label(w, name + u'_' + key + QStringLiteral("_ertek"), value);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    g->addWidget(v, r, 1);
    ++r;
  }
  // Stretching an empty third column keeps the names and figures at their natural width and pushes
  // spare width to the right.
  g->setColumnStretch(2, 1);
  return w;
}

// A line that names a path ("Dokumentum: ...", and what the last button
// did, on a line of its own above the buttons): the path is elided in its
// middle to the width the line has (its start and the file's name stay), the
// whole text is in the tooltip; it never widens the window.
class PathLabel : public QLabel {
 public:
  explicit PathLabel(QWidget* parent) : QLabel(parent) {}

  // The tooltip shows the whole text only when a path is given; a lead-only message is simply
  // elided at its right end.
  void setMessage(const QString& lead, const QString& path = {}) {
    lead_ = lead;
    path_ = path;
    setToolTip(path.isEmpty() ? QString() : lead + path);
    refit();
  }

 protected:
  // Elision depends on the width, so every resize re-fits the text. With an Ignored size policy
  // the layout sets the width, never the text.
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    refit();
  }

 private:
  void refit() {
    const QFontMetrics fm(font());
    // room is the width inside the frame; all the measurements below are compared against it.
    const int room = contentsRect().width();
    if (path_.isEmpty()) {
      QLabel::setText(fm.elidedText(lead_, Qt::ElideRight, room));
      return;
    }
    // The folders give way first; the file's name stays whole while it can.
    // The parts' widths need not add up to the whole's (the font's spacing
    // between them): what is made is measured whole, and made narrower
    // until it fits.
    const qsizetype cut = std::max(path_.lastIndexOf(u'/'), path_.lastIndexOf(u'\\')) + 1;
    const QString name = path_.mid(cut);
    QString text;
    // Each pass takes half an average character width (at least 1 px) more off the budget, builds
    // the text, and keeps the first result whose whole measured width fits. The folder part is
    // elided separately only when at least "…/" still fits beside the file name. Otherwise the
    // whole path is elided in its middle, which can cut into the name. If nothing fits before
    // spare passes room, the last attempt is shown.
    for (int spare = 0; spare <= room; spare += std::max(1, fm.averageCharWidth() / 2)) {
      const int forPath = std::max(room - spare - fm.horizontalAdvance(lead_), 0);
      const int forFolder = forPath - fm.horizontalAdvance(name);
      if (cut > 0 && forFolder >= fm.horizontalAdvance(QStringLiteral("…/")))
        text = lead_ + fm.elidedText(path_.left(cut), Qt::ElideMiddle, forFolder) + name;
      else
        text = lead_ + fm.elidedText(path_, Qt::ElideMiddle, forPath);
      if (fm.horizontalAdvance(text) <= room) break;
    }
    QLabel::setText(text);
  }

  QString lead_;
  QString path_;
};

// Resource names used in the HTML's img tags; writePdf registers images under exactly these URLs,
// and the window draws its icons with iconLabel instead.
const QString kOkImage = QStringLiteral("ikon:rendben");
const QString kWarningImage = QStringLiteral("ikon:figyelmeztetes");

}  // namespace

// Looks the code up in a static table of titles and explanations. counted marks warnings that may
// occur once per invoice row, so their count is shown even when it is 1. A code not in the table
// falls back to the code itself as the title, a generic explanation and counted set.
Tosszesito::WarningText Tosszesito::warningText(std::string_view code) {
  namespace w = ptg::warning;
  struct Entry {
    std::string_view code;
    const char* title;
    const char* explanation;
    bool counted;
  };
  static const Entry kTexts[] = {
      {w::kNoInvoices, "Nincs számla",
       "A megadott időszakban nincs egy számla sem, a dokumentum üres. Ellenőrizze a kezdő és a záró dátumot.",
       false},
      {w::kPeriodReversed, "Fordított időszak",
       "A kezdő dátum a záró dátum után van. Ellenőrizze a két dátumot, és szükség esetén cserélje fel őket.",
       false},
      {w::kPeriodInFuture, "Jövőbe nyúló időszak",
       "Az időszak a mai nap utánig tart, a még hátralévő napok számlái hiányoznak belőle. Ellenőrizze a záró "
       "dátumot, vagy készítse el az adatfeladást az időszak végén.",
       false},
      {w::kPaymentUnknown, "Ismeretlen fizetési mód",
       "A fizetési mód szövege egyik választással sem egyezik (Nem érdekes, Készpénz, Átutalás), ezért a számlák "
       "nem lettek fizetési módra szűkítve. Válasszon a listából.",
       false},
      {w::kCustomerNotFound, "Ismeretlen vevő",
       "A számla vevőkódja nem található a vevők között (a sorban nincs név és cím). Ellenőrizze a számla vevőjét "
       "a számlázóban.",
       true},
      {w::kCustomerIncomplete, "Hiányos vevőadatok",
       "A vevő megvan, de a neve, az irányítószáma vagy a települése üres. Pótolja a vevő adatait a számlázóban.",
       true},
      {w::kCurrencyWithoutRate, "Devizás számla árfolyam nélkül",
       "A devizás számla árfolyama 0 vagy üres, ezért az összege átváltás nélkül, forintként került a "
       "dokumentumba. Ellenőrizze a számla árfolyamát.",
       true},
      {w::kZeroAmount, "Nulla összegű sor", "A sor összege 0 Ft. Ellenőrizze a számla összegét.", true},
      {w::kDuplicateInvoiceNumber, "Ismétlődő számlaszám",
       "Ugyanaz a számlaszám több sorban is szerepel. Ellenőrizze, hogy a számla nem került-e kétszer a "
       "dokumentumba.",
       true},
      {w::kCancelledInvoiceNotFound, "Ismeretlen sztornózott számla",
       "A sztornó számla által érvénytelenített számla száma egyik számlatáblában sem található. Ellenőrizze a "
       "sztornó számlát.",
       true},
      {w::kTaxNumberInvalid, "Hibás adószám",
       "A borítón szereplő adószám nem 8 számjegy, ÁFA-kód (1–5) és kétjegyű megyekód alakú, vagy az ellenőrző "
       "számjegye hibás. Javítsa az adózó adószámát a számlázó beállításaiban.",
       false},
      {w::kPlaceMissing, "Hiányzó pénzátvételi hely",
       "A kiválasztott pénzátvételi hely üres. Válasszon ki vagy töltsön ki egy pénzátvételi helyet.", false},
      {w::kMailingMissing, "Hiányzó levelezési cím",
       "A kiválasztott levelezési cím üres. Töltse ki az adózó levelezési címét.", false},
  };
  // A linear scan; the first entry with an equal code wins.
  for (const Entry& e : kTexts)
    if (e.code == code) return {QString::fromUtf8(e.title), QString::fromUtf8(e.explanation), e.counted};
  return {fromUtf8(code), QStringLiteral("Ellenőrizze az érintett számlákat."), true};
}


// Counts use the same space-grouped digits as amounts, without a unit.
QString Tosszesito::count(uint64_t n) { return grouped(n); }

QString Tosszesito::forint(int64_t amount) {
  // The magnitude in unsigned arithmetic: the most negative amount has no
  // positive counterpart.
  const uint64_t magnitude = amount < 0 ? uint64_t(0) - uint64_t(amount) : uint64_t(amount);
  // Example: -1234567 gives "-1 234 567 Ft". For the most negative int64 the unsigned negation
  // yields 9223372036854775808, which then gets its minus sign.
  return (amount < 0 ? QStringLiteral("-") : QString()) + grouped(magnitude) + QStringLiteral(" Ft");
}

// Where the PDF goes for a given document is left to the core, so the tooltip, the button and the
// earlier-PDF check all agree.
fs::path Tosszesito::pdfPathFor(const fs::path& document) { return ptg::summaryPdfPath(document); }

// One view feeds the text, the HTML (and so the PDF) and the window, so all of them show the same
// figures in the same order with the same wording.
Tosszesito::View Tosszesito::view(const ExportSummary& s) {
  View v;
  // The heading tells whether a document was written or only checked.
  v.heading = s.written ? QStringLiteral("A PTGSZLAH adatfeladás összesítője")
                        : QStringLiteral("A PTGSZLAH ellenőrzés összesítője (dokumentum nem készült)");
  v.document = orDash(s.document);
  const auto figure = [&](const char* name, const QString& caption, const QString& value, bool bold = false) {
    Figure f;
    f.name = QString::fromLatin1(name);
    f.caption = caption;
    f.value = value;
    f.bold = bold;
    v.figures << f;
  };
  const auto list = [&](const char* name, const QString& caption, const QList<QPair<QString, QString>>& rows) {
    Figure f;
    f.name = QString::fromLatin1(name);
    f.caption = caption;
    f.list = rows;
    f.isList = true;
    v.figures << f;
  };
  // Each call appends, so the order of these calls is the display order everywhere.
  figure("idoszak", QStringLiteral("Időszak"), orDash(s.from) + QStringLiteral(" – ") + orDash(s.to));
  figure("fizetesi_mod", QStringLiteral("Fizetési mód"),
         orDash(s.payment) + (s.paymentNarrowed ? QStringLiteral(" (a számlák erre szűkítve)")
                                                : QStringLiteral(" (nincs szűkítés)")));
  QList<QPair<QString, QString>> tables;
  // One row for each invoice table the export read, with the number of invoices taken from it.
  for (const auto& [table, n] : s.invoices) tables.append({fromUtf8(table), count(n)});
  list("szamlak", QStringLiteral("Átvett számlák"), tables);
  figure("sorok", QStringLiteral("Számlasorok"), count(s.rows));
  figure("lapok", QStringLiteral("Lapok"), count(s.pages));
  figure("napok", QStringLiteral("Számlás napok"), count(s.days));
  figure("brutto", QStringLiteral("Bruttó végösszeg"), forint(s.grossTotal), true);
  QList<QPair<QString, QString>> months;
  for (const auto& [month, amount] : s.grossByMonth) months.append({fromUtf8(month), forint(amount)});
  list("havonta", QStringLiteral("Havonta"), months);
  figure("sztorno", QStringLiteral("Sztornó sorok (MN)"), count(s.cancelling));

  // The warnings heading counts distinct warnings (entries of s.warnings), not their occurrences;
  // those appear per warning.
  v.clean = !s.hasWarnings();
  v.warningsHeading = v.clean ? QStringLiteral("Nincs figyelmeztetés")
                              : QStringLiteral("%1 figyelmeztetés").arg(count(s.warnings.size()));
  for (const SummaryWarning& sw : s.warnings) {
    const WarningText t = warningText(sw.code);
    Warning w;
    w.code = fromUtf8(sw.code);
    w.title = t.title;
    w.explanation = t.explanation;
    // A warning of the whole export happens once: no count beside it.
    if (t.counted || sw.count > 1) w.occurrences = QStringLiteral("%1 esetben").arg(count(sw.count));
    for (const SummaryExample& e : sw.examples) w.examples << exampleText(e);
    // The rest is named only after examples: a warning without examples has
    // nothing that "further" ones would follow.
    if (!sw.examples.empty() && sw.count > sw.examples.size())
      w.more = QStringLiteral("… és további %1").arg(count(sw.count - sw.examples.size()));
    v.warnings << w;
  }
  return v;
}

// List entries are indented two spaces and warning details four. An empty line separates the
// figures from the warnings, and the text ends with a newline.
QString Tosszesito::summaryText(const ExportSummary& s) {
  const View v = view(s);
  QStringList lines;
  lines << v.heading;
  lines << QStringLiteral("Dokumentum: ") + v.document;
  for (const Figure& f : v.figures) {
    if (!f.isList) {
      lines << f.caption + QStringLiteral(": ") + f.value;
      continue;
    }
    lines << f.caption + u':';
    for (const auto& [name, value] : f.list) lines << QStringLiteral("  ") + name + QStringLiteral(": ") + value;
  }
  lines << QString();
  if (v.clean) {
    lines << v.warningsHeading + u'.';
  } else {
    lines << v.warningsHeading + u':';
    for (const Warning& w : v.warnings) {
      QString head = QStringLiteral("! ") + w.title + QStringLiteral(" (") + w.code + u')';
      if (!w.occurrences.isEmpty()) head += QStringLiteral(", ") + w.occurrences;
      lines << head;
      lines << QStringLiteral("  ") + w.explanation;
      for (const QString& e : w.examples) lines << QStringLiteral("    ") + e;
      if (!w.more.isEmpty()) lines << QStringLiteral("    ") + w.more;
    }
  }
  return lines.join(u'\n') + u'\n';
}

QString Tosszesito::summaryHtml(const ExportSummary& s) {
  const View v = view(s);
  // Every piece of data is escaped before it goes into the markup. nobr also turns spaces into
  // non-breaking ones, so a figure such as "1 234 Ft" never breaks across lines.
  const auto esc = [](const QString& t) { return t.toHtmlEscaped(); };
  const auto nobr = [&](const QString& t) { return esc(t).replace(u' ', QStringLiteral("&nbsp;")); };
  // One table row a figure, and one a named figure of a list, so that a
  // long list goes on over the page.
  const auto row = [&](const QString& caption, const QString& value) {
    return QStringLiteral("<tr><td>%1</td><td>%2</td></tr>").arg(esc(caption), value);
  };
  QString h;
  // The heading's size is given in points, matching kPdfHeadingPt, because this HTML is laid out
  // only for the PDF.
  h += QStringLiteral("<p style=\"font-size:%1pt; font-weight:bold\">%2</p>").arg(kPdfHeadingPt).arg(esc(v.heading));
  h += QStringLiteral("<p>Dokumentum: %1</p>").arg(esc(v.document));
  h += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"2\">");
  for (const Figure& f : v.figures) {
    if (!f.isList) {
      const QString value = nobr(f.value);
      h += row(f.caption, f.bold ? QStringLiteral("<b>%1</b>").arg(value) : value);
      continue;
    }
    // An empty list still gets a row, showing its caption and a dash.
    if (f.list.isEmpty()) h += row(f.caption, QStringLiteral("–"));
    // The caption appears only on a list's first row; later rows leave that cell empty.
    for (qsizetype k = 0; k < f.list.size(); ++k)
      h += row(k == 0 ? f.caption : QString(), esc(f.list[k].first) + QStringLiteral(": ") + nobr(f.list[k].second));
  }
  h += QStringLiteral("</table><p></p>");

  // Each box is a table of one row; keepBoxesWhole recognises the boxes by exactly that.
  const auto box = [](const QColor& back, const QString& image, const QString& body) {
    return QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\" bgcolor=\"%1\">"
                          "<tr><td width=\"24\" valign=\"top\"><img src=\"%2\" width=\"20\" height=\"20\"></td>"
                          "<td>%3</td></tr></table><p></p>")
        .arg(back.name(), image, body);
  };
  // With no warnings, a single green box carries the heading and nothing follows it.
  if (v.clean) {
    h += box(kCleanBackground, kOkImage,
             QStringLiteral("<b style=\"color:%1\">%2</b>").arg(kCleanText.name(), esc(v.warningsHeading)));
    return h;
  }
  h += QStringLiteral("<p style=\"color:%1; font-weight:bold\">%2</p>").arg(kWarningText.name(), esc(v.warningsHeading));
  for (const Warning& w : v.warnings) {
    QString body = QStringLiteral("<b style=\"color:%1\">%2</b> <span style=\"color:%3\">(%4)</span>")
                       .arg(kWarningText.name(), esc(w.title), kCodeText.name(), esc(w.code));
    if (!w.occurrences.isEmpty()) body += QStringLiteral(" – ") + nobr(w.occurrences);
    body += QStringLiteral("<br>") + esc(w.explanation);
    if (const QString ex = examplesLine(w); !ex.isEmpty()) body += QStringLiteral("<br><i>") + esc(ex) + QStringLiteral("</i>");
    h += box(kWarningBackground, kWarningImage, body);
  }
  return h;
}

namespace {

// The PDF's metadata: its title, this program as its creator, and the
// summary's mark, by which a later export knows the PDF for ours and for
// the summary it shows.
QByteArray xmpMetadata(const QString& title, const std::string& mark) {
  // Only the title is escaped here. The result is UTF-8 bytes, which is what
  // setDocumentXmpMetadata takes.
  const QString t = title.toHtmlEscaped();
  return QStringLiteral(
             "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
             " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
             "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
             "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
             "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>\n"
             "   <xmp:CreatorTool>ptgszlah</xmp:CreatorTool>\n"
             "   <pdf:Keywords>%2</pdf:Keywords>\n"
             "  </rdf:Description>\n"
             " </rdf:RDF>\n"
             "</x:xmpmeta>\n"
             "<?xpacket end=\"w\"?>")
      .arg(t, fromUtf8(mark))
      .toUtf8();
}

// A warning's box (a table of one row) that would be split by the end of a
// page starts on the next page instead; a box taller than a page is split.
void keepBoxesWhole(QTextDocument& doc, qreal pageHeight) {
  // The top-level frames are visited in document order, because moving one box shifts everything
  // below it.
  for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
    auto* table = qobject_cast<QTextTable*>(frame);
    if (!table || table->rows() != 1) continue;
    // Asking for the size forces a fresh layout, so the rectangle read next reflects the page
    // breaks set on earlier boxes.
    doc.documentLayout()->documentSize();  // laid out with the boxes moved so far
    const QRectF r = doc.documentLayout()->frameBoundingRect(table);
    // Example with a page height of 1000: a box from 950 to 1100 lies on pages 0 and 1, so it gets
    // a break before it. A box from 900 to 1000 reads 999 for its bottom, stays on page 0 and is
    // left alone. A box 1000 or taller is always left alone.
    if (r.height() >= pageHeight || int(r.top() / pageHeight) == int((r.bottom() - 1) / pageHeight)) continue;
    QTextTableFormat f = table->format();
    f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    table->setFormat(f);
  }
}

}  // namespace

// Any failure throws a runtime_error whose Hungarian message names the path and the reason.
void Tosszesito::writePdf(const ExportSummary& s, const fs::path& file) {
  const QString path = qPath(file);
  const auto fail = [&](const QString& why) {
    throw std::runtime_error(toUtf8(QStringLiteral("Az összesítő nem menthető ide: %1 (%2)").arg(path, why)));
  };
  const View v = view(s);
  // Written under a name of its own and renamed into place when complete.
  QSaveFile out(path);
  // fail throws before commit, so QSaveFile discards what it wrote and no partial PDF takes the
  // file's name.
  if (!out.open(QIODevice::WriteOnly)) fail(out.errorString());
  {
    QPdfWriter writer(&out);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 12, 15, 12), QPageLayout::Millimeter);
    // At 300 dpi the layout works in device pixels. A4 less 15 mm on each side leaves 180 mm,
    // about 2126 px of width.
    writer.setResolution(300);
    writer.setTitle(v.heading);
    writer.setCreator(QStringLiteral("ptgszlah"));
    writer.setDocumentXmpMetadata(xmpMetadata(v.heading, ptg::summaryPdfMark(s)));

    // An outline font that the PDF can embed (the windows' "MS Sans Serif"
    // is a bitmap font on Windows).
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(kPdfTextPt);
    QFont small = font;
    small.setPointSizeF(kPdfSmallestPt);

    QTextDocument doc;
    // With the writer as the paint device, fonts are measured at 300 dpi, so the layout matches
    // what is drawn.
    doc.documentLayout()->setPaintDevice(&writer);
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    // A long path breaks where it must rather than run off the page.
    QTextOption wrap = doc.defaultTextOption();
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(wrap);
    QStyle* style = QApplication::style();
    // The icons are rendered at 64 px and drawn at 20 in the HTML, so they stay sharp at the
    // printer resolution.
    doc.addResource(QTextDocument::ImageResource, QUrl(kOkImage),
                    style->standardIcon(QStyle::SP_DialogApplyButton).pixmap(64, 64).toImage());
    doc.addResource(QTextDocument::ImageResource, QUrl(kWarningImage),
                    style->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(64, 64).toImage());
    doc.setHtml(summaryHtml(s));

    // The page: a line naming the document above, the page's number below,
    // the summary between them at its own size, over as many pages as it
    // takes (a line or a table row that does not fit goes to the next page).
    const QRectF page = writer.pageLayout().paintRectPixels(writer.resolution());
    const QFontMetricsF smallMetrics(small, &writer);
    // Two small line heights above the body hold the running head and its rule; two below hold the
    // page number.
    const qreal band = smallMetrics.height() * 2;
    const QSizeF body(page.width(), page.height() - 2 * band);
    doc.setPageSize(body);
    // This runs after setPageSize because it needs the paged layout; pageCount is read after it,
    // so moved boxes are counted.
    keepBoxesWhole(doc, body.height());
    const int pages = doc.pageCount();
    // Without a document, the running head names the heading instead of a file.
    const QString name = s.document.empty() ? v.heading : qPath(pathOf(s.document).filename());

    QPainter painter;
    if (!painter.begin(&writer)) fail(QStringLiteral("a PDF nem kezdhető el"));
    for (int p = 0; p < pages; ++p) {
      if (p > 0 && !writer.newPage()) fail(QStringLiteral("a PDF új lapja nem kezdhető el"));
      painter.setFont(small);
      painter.setPen(kCodeText);
      const QRectF head(0, 0, page.width(), smallMetrics.height());
      painter.drawText(head, Qt::AlignLeft | Qt::AlignTop,
                       smallMetrics.elidedText(QStringLiteral("PTGSZLAH összesítő – ") + name, Qt::ElideMiddle,
                                               page.width() * 0.8));
      painter.drawLine(QPointF(0, head.bottom() + smallMetrics.height() * 0.4),
                       QPointF(page.width(), head.bottom() + smallMetrics.height() * 0.4));
      const QRectF foot(0, page.height() - smallMetrics.height(), page.width(), smallMetrics.height());
      painter.drawText(foot, Qt::AlignRight | Qt::AlignBottom, QStringLiteral("%1/%2. oldal").arg(p + 1).arg(pages));

      painter.save();
      // Page p shows the p-th body-sized slice of the one long layout. The translation puts that
      // slice below the head band, and the clip keeps the neighbouring slices from spilling into
      // the head and foot.
      const QRectF view(0, p * body.height(), body.width(), body.height());
      painter.translate(0, band - view.top());
      painter.setClipRect(view);
      QAbstractTextDocumentLayout::PaintContext context;
      context.clip = view;
      // Text is drawn black whatever the application's palette is.
      context.palette.setColor(QPalette::Text, Qt::black);
      doc.documentLayout()->draw(&painter, context);
      painter.restore();
    }
    if (!painter.end()) fail(QStringLiteral("a PDF nem zárható le"));
  }
  // Commit renames the finished file into place; an error there is reported like any other.
  if (!out.commit()) fail(out.errorString());
}

// summary_ is kept so that the copy and PDF buttons render the same summary later. The window is a
// scroll area holding the heading, the document line, the earlier-PDF notice, the figures and the
// warnings, with a status line and the buttons below it.
Tosszesito::Tosszesito(const ExportSummary& summary, QWidget* parent) : QDialog(parent), summary_(summary) {
  setObjectName(QStringLiteral("osszesito"));
  setWindowTitle(QStringLiteral("PTGSZLAH összesítő"));
  setFont(programFont(kLabelPx));
  setModal(true);
  const View v = view(summary_);

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("tartalom"));
  Cim = label(content, QStringLiteral("Cim"), v.heading, kHeadingPx, true);
  auto* documentLine = new PathLabel(content);
  documentLine->setObjectName(QStringLiteral("dokumentum"));
  documentLine->setFont(programFont(kLabelPx));
  documentLine->setTextFormat(Qt::PlainText);
  documentLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // An Ignored horizontal policy lets a long path be elided to the width available rather than
  // widen the window.
  documentLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Without a document, the dash is passed as the lead, so it is shown as a plain message with no
  // path splitting.
  if (summary_.document.empty())
    documentLine->setMessage(QStringLiteral("Dokumentum: ") + v.document);
  else
    documentLine->setMessage(QStringLiteral("Dokumentum: "), v.document);
  dokumentum = documentLine;
  // Hidden until showEarlierPdf has something to report.
  korabbi_pdf = label(content, QStringLiteral("korabbi_pdf"), QString(), kLabelPx, true);
  korabbi_pdf->setWordWrap(true);
  korabbi_pdf->setTextInteractionFlags(Qt::TextSelectableByMouse);
  colour(korabbi_pdf, kWarningText);
  korabbi_pdf->hide();
  Adatok = buildFigures(v);
  Figyelmeztetesek = buildWarnings(v);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(8);
  column->addWidget(Cim);
  column->addWidget(dokumentum);
  column->addWidget(korabbi_pdf);
  column->addWidget(Adatok);
  column->addWidget(Figyelmeztetesek);
  column->addStretch(1);

  gorgeto = new QScrollArea(this);
  gorgeto->setObjectName(QStringLiteral("gorgeto"));
  gorgeto->setWidgetResizable(true);
  gorgeto->setFrameShape(QFrame::NoFrame);
  gorgeto->setWidget(content);

  BtnMasolas = button(this, "BtnMasolas", QStringLiteral("Másolás a vágólapra"));
  BtnPdf = button(this, "BtnPdf", QStringLiteral("Mentés PDF-be"));
  BtnBezaras = button(this, "BtnBezaras", QStringLiteral("Bezárás"));
  BtnBezaras->setDefault(true);
  // Without a document there is nothing beside which the PDF could be saved, so the button is
  // disabled and the tooltip says why.
  if (summary_.document.empty()) {
    BtnPdf->setEnabled(false);
    BtnPdf->setToolTip(QStringLiteral("Nem készült dokumentum, amely mellé menteni lehetne."));
  } else {
    BtnPdf->setToolTip(QStringLiteral("Mentés ide: ") + qPath(pdfPathFor(pathOf(summary_.document))));
  }
  allapot = new PathLabel(this);
  allapot->setObjectName(QStringLiteral("allapot"));
  allapot->setFont(programFont(kLabelPx));
  allapot->setTextFormat(Qt::PlainText);
  allapot->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A long path does not widen the window: it is elided to the width the
  // window gives it.
  allapot->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The status line keeps its row while it is empty, so the first message does not make the layout
  // jump.
  allapot->setMinimumHeight(allapot->fontMetrics().height());

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addWidget(BtnMasolas);
  buttons->addWidget(BtnPdf);
  buttons->addStretch(1);
  buttons->addWidget(BtnBezaras);
  auto* window = new QVBoxLayout(this);
  window->setContentsMargins(0, 0, 0, 8);
  window->setSpacing(6);
  window->addWidget(gorgeto, 1);
  auto* bottom = new QVBoxLayout;
  bottom->setContentsMargins(10, 0, 10, 0);
  bottom->setSpacing(6);
  bottom->addWidget(allapot);
  bottom->addLayout(buttons);
  window->addLayout(bottom);

  connect(BtnMasolas, &QPushButton::clicked, this, &Tosszesito::BtnMasolasClick);
  connect(BtnPdf, &QPushButton::clicked, this, &Tosszesito::BtnPdfClick);
  connect(BtnBezaras, &QPushButton::clicked, this, &QDialog::accept);

  // Runs after all layouts exist, because it measures them.
  fitMinimumSize(content);
  // As large as the contents, within the screen: a long list of warnings scrolls.
  const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  // Example: a content hint of 600 gives max(600, 720) + 24 = 744; on a screen 1366 wide, capped
  // at 1326, the width stays 744 unless the minimum width is larger.
  const int width = std::max(std::min(std::max(content->sizeHint().width(), 720) + 24, avail.width() - 40),
                             minimumWidth());
  // The 24 px allowed for the frame and margins is taken back off before asking for the height at
  // that width.
  const int contentHeight = content->hasHeightForWidth() ? content->heightForWidth(width - 24)
                                                         : content->sizeHint().height();
  // At most nine tenths of the screen's height; anything more scrolls inside the window.
  const int height = std::max(std::min(contentHeight + bottom->sizeHint().height() + 24, avail.height() * 9 / 10),
                              minimumHeight());
  resize(width, height);
  BtnBezaras->setFocus(Qt::OtherFocusReason);
}

// The smallest window shows the heading, the document and every figure
// without scrolling (the warnings below them scroll), as wide as the figures
// and the buttons need; within the screen, beyond which a long list of
// months scrolls too.
void Tosszesito::fitMinimumSize(QWidget* content) {
  // Polishing first applies the style, so the size hints read below are the ones the shown labels
  // will have.
  ensurePolished();  // the sizes the labels will have when shown
  QLayout* column = content->layout();
  const QMargins m = column->contentsMargins();
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, gorgeto);
  // As wide as the content needs (a warning's head does not wrap), so that
  // nothing scrolls sideways while the screen allows.
  const int figuresWidth = std::max(content->minimumSizeHint().width(), Adatok->sizeHint().width() + m.left() + m.right());
  const int buttonsWidth = layout()->minimumSize().width();
  // Room is left for a vertical scroll bar, because the warnings may need one.
  const int w = std::max(figuresWidth + bar, buttonsWidth);

  // The content laid out at that width, down to the figures' bottom.
  const int contentWidth = w - bar;
  const int contentHeight = content->hasHeightForWidth() ? content->heightForWidth(contentWidth)
                                                         : content->sizeHint().height();
  // Resizing and activating the layout gives Adatok a real geometry, from which its bottom edge is
  // read.
  content->resize(contentWidth, contentHeight);
  column->activate();
  int h = Adatok->geometry().bottom() + 1 + m.bottom();
  // A path wider than that scrolls sideways: room for the scroll bar.
  if (content->minimumSizeHint().width() > contentWidth) h += bar;
  // The buttons' row and the margins around it.
  const QMargins outer = layout()->contentsMargins();
  // Item 1 of the window's layout is the bottom block holding the status line and the buttons;
  // item 0 is the scroll area.
  if (QLayoutItem* row = layout()->itemAt(1))
    h += layout()->spacing() + row->minimumSize().height() + outer.top() + outer.bottom();
  const QScreen* s = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  const QRect avail = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
  // Capped to the screen, so the minimum never forces the window off it.
  setMinimumSize(std::min(w, avail.width()), std::min(h, avail.height()));
}

// One grid row per figure: the caption on the left, and the value or a nested list on the right.
// The object names come from the figure's name, and captions get a "_felirat" suffix.
QFrame* Tosszesito::buildFigures(const View& v) {
  QFrame* p = panel(nullptr, "Adatok");
  auto* g = new QGridLayout(p);
  g->setContentsMargins(10, 8, 10, 10);
  g->setHorizontalSpacing(16);
  g->setVerticalSpacing(3);
  int r = 0;
  for (const Figure& f : v.figures) {
    QLabel* caption = label(p, f.name + QStringLiteral("_felirat"), f.caption);
    QWidget* value;
    if (f.isList) {
      value = figureList(p, f.name, f.list);
    } else {
      QLabel* l = label(p, f.name, f.value, kLabelPx, f.bold);
      l->setTextInteractionFlags(Qt::TextSelectableByMouse);
      value = l;
    }
    g->addWidget(caption, r, 0, Qt::AlignLeft | Qt::AlignTop);
    g->addWidget(value, r, 1, Qt::AlignLeft | Qt::AlignTop);
    ++r;
  }
  g->setColumnStretch(2, 1);
  return p;
}

// The heading row shows a warning or a tick icon and a red or green title. A clean summary gets a
// green panel and no boxes; otherwise one box per warning follows in the view's order.
QFrame* Tosszesito::buildWarnings(const View& v) {
  QFrame* p = panel(nullptr, "Figyelmeztetesek");
  auto* column = new QVBoxLayout(p);
  column->setContentsMargins(10, 8, 10, 10);
  column->setSpacing(6);
  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  figyelmeztetes_ikon = iconLabel(p, QStringLiteral("figyelmeztetesek_ikon"),
                                  v.clean ? QStyle::SP_DialogApplyButton : QStyle::SP_MessageBoxWarning, 32);
  figyelmeztetes_cim = label(p, QStringLiteral("figyelmeztetesek_cim"), v.warningsHeading, kTitlePx, true);
  colour(figyelmeztetes_cim, v.clean ? kCleanText : kWarningText);
  head->addWidget(figyelmeztetes_ikon);
  head->addWidget(figyelmeztetes_cim, 1);
  column->addLayout(head);
  if (v.clean) {
    fill(p, kCleanBackground);
    return p;
  }
  for (const Warning& w : v.warnings) column->addWidget(buildWarning(w));
  return p;
}

// The object name and the "code" property carry the warning's code, so warningFrame can find the
// box. The icon spans all three rows, and the examples row exists only when there are examples.
QFrame* Tosszesito::buildWarning(const Warning& w) {
  auto* f = new QFrame;
  f->setObjectName(QStringLiteral("figyelmeztetes_") + w.code);
  f->setFrameShape(QFrame::Box);
  f->setProperty("code", w.code);
  fill(f, kWarningBackground);
  auto* g = new QGridLayout(f);
  g->setContentsMargins(8, 6, 8, 6);
  g->setHorizontalSpacing(8);
  g->setVerticalSpacing(2);
  g->addWidget(iconLabel(f, QStringLiteral("ikon"), QStyle::SP_MessageBoxWarning, 24), 0, 0, 3, 1,
               Qt::AlignTop);
  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  QLabel* title = label(f, QStringLiteral("cim"), w.title, kTitlePx, true);
  colour(title, kWarningText);
  QLabel* code = label(f, QStringLiteral("kod"), QStringLiteral("(") + w.code + u')');
  colour(code, kCodeText);
  head->addWidget(title);
  head->addWidget(code);
  if (!w.occurrences.isEmpty()) head->addWidget(label(f, QStringLiteral("darab"), w.occurrences, kLabelPx, true));
  head->addStretch(1);
  g->addLayout(head, 0, 1);
  QLabel* explanation = label(f, QStringLiteral("magyarazat"), w.explanation);
  explanation->setWordWrap(true);
  g->addWidget(explanation, 1, 1);
  if (const QString ex = examplesLine(w); !ex.isEmpty()) {
    QLabel* examples = label(f, QStringLiteral("peldak"), ex);
    examples->setWordWrap(true);
    examples->setTextInteractionFlags(Qt::TextSelectableByMouse);
    g->addWidget(examples, 2, 1);
  }
  g->setColumnStretch(1, 1);
  return f;
}

// findChild returns the first frame with that name, or null when no such warning is shown.
QFrame* Tosszesito::warningFrame(std::string_view code) const {
  return findChild<QFrame*>(QStringLiteral("figyelmeztetes_") + fromUtf8(code));
}

void Tosszesito::BtnMasolasClick() {
  QGuiApplication::clipboard()->setText(summaryText(summary_));
  // allapot is constructed as a PathLabel, which this cast relies on.
  static_cast<PathLabel*>(allapot)->setMessage(QStringLiteral("Az összesítő a vágólapra került."));
}

void Tosszesito::BtnPdfClick() {
  // writePdf reports failure by throwing; the status line is updated only when it returns
  // normally.
  MsgBox::guard(this, [this] {
    const fs::path pdf = pdfPathFor(pathOf(summary_.document));
    writePdf(summary_, pdf);
    static_cast<PathLabel*>(allapot)->setMessage(QStringLiteral("Elmentve: "), qPath(pdf));
  });
}

// Three outcomes. None hides the notice. SetAside names the earlier PDF and the name it was
// renamed to. Any other outcome means the earlier PDF could not be moved, and the notice shows its
// full path and the error.
void Tosszesito::showEarlierPdf(const EarlierSummaryPdf& earlier) {
  using Outcome = EarlierSummaryPdf::Outcome;
  if (earlier.outcome == Outcome::None) {
    korabbi_pdf->clear();
    korabbi_pdf->hide();
    return;
  }
  const QString pdf = qPath(earlier.pdf.filename());
  if (earlier.outcome == Outcome::SetAside) {
    korabbi_pdf->setText(QStringLiteral("A dokumentum mellett egy korábbi dokumentum összesítője állt (%1), a régi "
                                        "adatokkal: átnevezve erre: %2. Az újat a „Mentés PDF-be” gomb menti.")
                             .arg(pdf, qPath(earlier.renamedTo.filename())));
  } else {
    korabbi_pdf->setText(QStringLiteral("A dokumentum mellett egy korábbi dokumentum összesítője áll (%1), "
                                        "de nem nevezhető át (%2). Ne használja: mentse el helyette az újat "
                                        "a „Mentés PDF-be” gombbal.")
                             .arg(qPath(earlier.pdf), fromUtf8(earlier.error)));
  }
  // The tooltip always carries the earlier PDF's full path, even when the text shows only its file
  // name.
  korabbi_pdf->setToolTip(qPath(earlier.pdf));
  korabbi_pdf->show();
}

void Tosszesito::showSummary(QWidget* parent, const ExportSummary& summary) {
  // The earlier PDF is dealt with before the window exists, so the window can report what happened
  // to it.
  const EarlierSummaryPdf earlier = ptg::setAsideEarlierSummaryPdf(summary);
  if (g_recording) {
    // In recording mode the window is created on the heap and never executed; g_shown keeps track
    // of it, and the hook may inspect it.
    auto* w = new Tosszesito(summary, parent);
    w->showEarlierPdf(earlier);
    g_shown.append(w);
    if (g_onShow) g_onShow(*w);
    return;
  }
  // Otherwise the window lives on the stack and exec blocks until it is closed.
  Tosszesito w(summary, parent);
  w.showEarlierPdf(earlier);
  w.exec();
}

// Each call, whether turning recording on or off, drops the hook and deletes the recorded windows
// that have no parent. Windows with a parent are left for their parent to delete.
void Tosszesito::setRecording(bool on) {
  g_recording = on;
  g_onShow = nullptr;
  for (const QPointer<Tosszesito>& w : std::as_const(g_shown))
    if (w && !w->parent()) delete w.data();
  g_shown.clear();
}

bool Tosszesito::recording() { return g_recording; }

void Tosszesito::setOnShow(std::function<void(Tosszesito&)> hook) { g_onShow = std::move(hook); }

// Swapping hands the list to the caller and empties g_shown, so a later setRecording no longer
// deletes these windows.
QList<QPointer<Tosszesito>> Tosszesito::takeShown() {
  QList<QPointer<Tosszesito>> out;
  out.swap(g_shown);
  return out;
}

}  // namespace ptg::ui
