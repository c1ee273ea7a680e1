#include "Uosszesito.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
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
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <stdexcept>

#include "MsgBox.h"
#include "UiCommon.h"

namespace ptg::ui {

namespace fs = std::filesystem;

namespace {

constexpr int kLabelPx = 11;    // labels, figures and buttons, as in the export dialog
constexpr int kTitlePx = 13;    // a warning's title
constexpr int kHeadingPx = 16;  // the window's heading

// A warning: pale yellow, its title red; no warning: the busy window's
// clock green.
const QColor kWarningBackground(0xFF, 0xFF, 0xC0);
const QColor kWarningText(0xC0, 0x00, 0x00);
const QColor kCleanBackground(0xB3, 0xFF, 0xB3);
const QColor kCleanText(0x00, 0x60, 0x00);
const QColor kCodeText(0x60, 0x60, 0x60);

bool g_recording = false;
std::function<void(Tosszesito&)> g_onShow;
QList<QPointer<Tosszesito>> g_shown;

QString qPath(const fs::path& p) { return QString::fromStdU16String(p.u16string()); }

// The core's UTF-8 path text as a path.
fs::path pathOf(const std::string& utf8) { return fs::path(fromUtf8(utf8).toStdU16String()); }

QString orDash(const std::string& text) { return text.empty() ? QStringLiteral("–") : fromUtf8(text); }

// Digits in groups of three from the right, separated by spaces.
QString grouped(uint64_t n) {
  const QString digits = QString::number(n);
  QString out;
  const qsizetype lead = digits.size() % 3;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    if (i > 0 && (i - lead) % 3 == 0) out += u' ';
    out += digits[i];
  }
  return out;
}

QString periodText(const ExportSummary& s) { return orDash(s.from) + QStringLiteral(" – ") + orDash(s.to); }

QString paymentText(const ExportSummary& s) {
  return orDash(s.payment) +
         (s.paymentNarrowed ? QStringLiteral(" (a számlák erre szűkítve)") : QStringLiteral(" (nincs szűkítés)"));
}

QString headingText(const ExportSummary& s) {
  return s.written ? QStringLiteral("A PTGSZLAH adatfeladás összesítője")
                   : QStringLiteral("A PTGSZLAH ellenőrzés összesítője (dokumentum nem készült)");
}

QString warningCountText(uint64_t n) { return QStringLiteral("%1 figyelmeztetés").arg(Tosszesito::count(n)); }

// "2024/000123 (2024.03.05)"
QString exampleText(const SummaryExample& e) {
  QString t = orDash(e.szamla);
  if (!e.datum.empty()) t += QStringLiteral(" (") + fromUtf8(e.datum) + u')';
  return t;
}

// The count shown beside a warning's title, empty for one of the whole export.
QString occurrences(const SummaryWarning& w, const Tosszesito::WarningText& t) {
  if (!t.counted && w.count <= 1) return {};
  return QStringLiteral("%1 esetben").arg(Tosszesito::count(w.count));
}

// "… és további 240" when the examples do not name every case.
QString moreText(const SummaryWarning& w) {
  if (w.count <= w.examples.size()) return {};
  return QStringLiteral("… és további %1").arg(Tosszesito::count(w.count - w.examples.size()));
}

QString examplesLine(const SummaryWarning& w) {
  if (w.examples.empty()) return {};
  QStringList parts;
  for (const SummaryExample& e : w.examples) parts << exampleText(e);
  QString line = QStringLiteral("Példák: ") + parts.join(QStringLiteral(", "));
  if (const QString more = moreText(w); !more.isEmpty()) line += QStringLiteral(", ") + more;
  return line;
}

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
  b->setAutoDefault(false);
  b->setMinimumWidth(b->sizeHint().width() + 16);
  return b;
}

void fill(QWidget* w, const QColor& background) {
  QPalette pal = w->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    pal.setColor(group, QPalette::Window, background);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

void colour(QLabel* l, const QColor& text) {
  QPalette pal = l->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    pal.setColor(group, QPalette::WindowText, text);
  l->setPalette(pal);
}

QLabel* iconLabel(QWidget* parent, const QString& name, QStyle::StandardPixmap which, int size) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setPixmap(parent->style()->standardIcon(which, nullptr, parent).pixmap(size, size));
  l->setFixedSize(size, size);
  return l;
}

// A two-column list: each row's name, and its figure aligned right. The
// labels are named `name`_row and `name`_row_ertek.
QWidget* figureList(QWidget* parent, const QString& name, const QList<QPair<QString, QString>>& rows) {
  auto* w = new QWidget(parent);
  w->setObjectName(name);
  auto* g = new QGridLayout(w);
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
  g->setColumnStretch(2, 1);
  return w;
}

const QString kOkImage = QStringLiteral("ikon:rendben");
const QString kWarningImage = QStringLiteral("ikon:figyelmeztetes");

}  // namespace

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
  for (const Entry& e : kTexts)
    if (e.code == code) return {QString::fromUtf8(e.title), QString::fromUtf8(e.explanation), e.counted};
  return {fromUtf8(code), QStringLiteral("Ellenőrizze az érintett számlákat."), true};
}

QString Tosszesito::count(uint64_t n) { return grouped(n); }

QString Tosszesito::forint(int64_t amount) {
  // The magnitude in unsigned arithmetic: the most negative amount has no
  // positive counterpart.
  const uint64_t magnitude = amount < 0 ? uint64_t(0) - uint64_t(amount) : uint64_t(amount);
  return (amount < 0 ? QStringLiteral("-") : QString()) + grouped(magnitude) + QStringLiteral(" Ft");
}

fs::path Tosszesito::pdfPathFor(const fs::path& document) {
  fs::path pdf = document;
  pdf.replace_filename(document.stem().u16string() + u"_osszesito.pdf");
  return pdf;
}

QString Tosszesito::summaryText(const ExportSummary& s) {
  QStringList lines;
  lines << headingText(s);
  lines << QStringLiteral("Dokumentum: ") + orDash(s.document);
  lines << QStringLiteral("Időszak: ") + periodText(s);
  lines << QStringLiteral("Fizetési mód: ") + paymentText(s);
  lines << QStringLiteral("Átvett számlák:");
  for (const auto& [table, n] : s.invoices) lines << QStringLiteral("  ") + fromUtf8(table) + QStringLiteral(": ") + count(n);
  lines << QStringLiteral("Számlasorok: ") + count(s.rows);
  lines << QStringLiteral("Lapok: ") + count(s.pages);
  lines << QStringLiteral("Számlás napok: ") + count(s.days);
  lines << QStringLiteral("Bruttó végösszeg: ") + forint(s.grossTotal);
  lines << QStringLiteral("Havonta:");
  for (const auto& [month, amount] : s.grossByMonth)
    lines << QStringLiteral("  ") + fromUtf8(month) + QStringLiteral(": ") + forint(amount);
  lines << QStringLiteral("Sztornó sorok (MN): ") + count(s.cancelling);
  lines << QString();
  if (!s.hasWarnings()) {
    lines << QStringLiteral("Nincs figyelmeztetés.");
  } else {
    lines << warningCountText(s.warnings.size()) + u':';
    for (const SummaryWarning& w : s.warnings) {
      const WarningText t = warningText(w.code);
      QString head = QStringLiteral("! ") + t.title + QStringLiteral(" (") + fromUtf8(w.code) + u')';
      if (const QString n = occurrences(w, t); !n.isEmpty()) head += QStringLiteral(", ") + n;
      lines << head;
      lines << QStringLiteral("  ") + t.explanation;
      for (const SummaryExample& e : w.examples) lines << QStringLiteral("    ") + exampleText(e);
      if (const QString more = moreText(w); !more.isEmpty()) lines << QStringLiteral("    ") + more;
    }
  }
  return lines.join(u'\n') + u'\n';
}

QString Tosszesito::summaryHtml(const ExportSummary& s) {
  const auto esc = [](const QString& t) { return t.toHtmlEscaped(); };
  const auto row = [&](const QString& name, const QString& value) {
    return QStringLiteral("<tr><td>%1</td><td>%2</td></tr>").arg(esc(name), value);
  };
  const auto nobr = [&](const QString& t) { return esc(t).replace(u' ', QStringLiteral("&nbsp;")); };
  QString h;
  h += QStringLiteral("<p style=\"font-size:15pt; font-weight:bold\">%1</p>").arg(esc(headingText(s)));
  h += QStringLiteral("<p>Dokumentum: %1</p>").arg(esc(orDash(s.document)));
  h += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"2\">");
  h += row(QStringLiteral("Időszak"), esc(periodText(s)));
  h += row(QStringLiteral("Fizetési mód"), esc(paymentText(s)));
  QStringList tables;
  for (const auto& [table, n] : s.invoices) tables << esc(fromUtf8(table)) + QStringLiteral(": ") + nobr(count(n));
  h += row(QStringLiteral("Átvett számlák"), tables.join(QStringLiteral("<br>")));
  h += row(QStringLiteral("Számlasorok"), nobr(count(s.rows)));
  h += row(QStringLiteral("Lapok"), nobr(count(s.pages)));
  h += row(QStringLiteral("Számlás napok"), nobr(count(s.days)));
  h += row(QStringLiteral("Bruttó végösszeg"), QStringLiteral("<b>%1</b>").arg(nobr(forint(s.grossTotal))));
  QStringList months;
  for (const auto& [month, amount] : s.grossByMonth)
    months << esc(fromUtf8(month)) + QStringLiteral(": ") + nobr(forint(amount));
  h += row(QStringLiteral("Havonta"), months.join(QStringLiteral("<br>")));
  h += row(QStringLiteral("Sztornó sorok (MN)"), nobr(count(s.cancelling)));
  h += QStringLiteral("</table><p></p>");

  const auto box = [](const QColor& back, const QString& image, const QString& body) {
    return QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\" bgcolor=\"%1\">"
                          "<tr><td width=\"24\" valign=\"top\"><img src=\"%2\" width=\"20\" height=\"20\"></td>"
                          "<td>%3</td></tr></table><p style=\"font-size:3pt\"></p>")
        .arg(back.name(), image, body);
  };
  if (!s.hasWarnings()) {
    h += box(kCleanBackground, kOkImage,
             QStringLiteral("<b style=\"color:%1\">Nincs figyelmeztetés</b>").arg(kCleanText.name()));
    return h;
  }
  h += QStringLiteral("<p style=\"color:%1; font-weight:bold\">%2</p>")
           .arg(kWarningText.name(), esc(warningCountText(s.warnings.size())));
  for (const SummaryWarning& w : s.warnings) {
    const WarningText t = warningText(w.code);
    QString body = QStringLiteral("<b style=\"color:%1\">%2</b> <span style=\"color:%3\">(%4)</span>")
                       .arg(kWarningText.name(), esc(t.title), kCodeText.name(), esc(fromUtf8(w.code)));
    if (const QString n = occurrences(w, t); !n.isEmpty()) body += QStringLiteral(" – ") + nobr(n);
    body += QStringLiteral("<br>") + esc(t.explanation);
    if (const QString ex = examplesLine(w); !ex.isEmpty()) body += QStringLiteral("<br><i>") + esc(ex) + QStringLiteral("</i>");
    h += box(kWarningBackground, kWarningImage, body);
  }
  return h;
}

void Tosszesito::writePdf(const ExportSummary& s, const fs::path& file) {
  const QString path = qPath(file);
  const auto fail = [&](const QString& why) {
    throw std::runtime_error(toUtf8(QStringLiteral("Az összesítő nem menthető ide: %1 (%2)").arg(path, why)));
  };
  // Written under a name of its own and renamed into place when complete.
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly)) fail(out.errorString());
  {
    QPdfWriter writer(&out);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setTitle(headingText(s));
    writer.setCreator(QStringLiteral("ptgszlah"));

    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(&writer);
    // An outline font that the PDF can embed (the windows' "MS Sans Serif"
    // is a bitmap font on Windows).
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(10);
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    QStyle* style = QApplication::style();
    doc.addResource(QTextDocument::ImageResource, QUrl(kOkImage),
                    style->standardIcon(QStyle::SP_DialogApplyButton).pixmap(64, 64).toImage());
    doc.addResource(QTextDocument::ImageResource, QUrl(kWarningImage),
                    style->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(64, 64).toImage());
    doc.setHtml(summaryHtml(s));

    // One page: a summary taller than the page is drawn smaller, laid out
    // again as wide as the page then holds (wider lines wrap less, so it
    // grows no taller).
    const QRectF page = writer.pageLayout().paintRectPixels(writer.resolution());
    doc.setTextWidth(page.width());
    qreal scale = 1;
    if (doc.size().height() > page.height()) {
      scale = page.height() / doc.size().height();
      doc.setTextWidth(page.width() / scale);
    }
    QPainter painter;
    if (!painter.begin(&writer)) fail(QStringLiteral("a PDF nem kezdhető el"));
    painter.scale(scale, scale);
    doc.drawContents(&painter, QRectF(0, 0, page.width() / scale, page.height() / scale));
    if (!painter.end()) fail(QStringLiteral("a PDF nem zárható le"));
  }
  if (!out.commit()) fail(out.errorString());
}

Tosszesito::Tosszesito(const ExportSummary& summary, QWidget* parent) : QDialog(parent), summary_(summary) {
  setObjectName(QStringLiteral("osszesito"));
  setWindowTitle(QStringLiteral("PTGSZLAH összesítő"));
  setFont(programFont(kLabelPx));
  setModal(true);

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("tartalom"));
  Cim = label(content, QStringLiteral("Cim"), headingText(summary_), kHeadingPx, true);
  dokumentum = label(content, QStringLiteral("dokumentum"), QStringLiteral("Dokumentum: ") + orDash(summary_.document));
  dokumentum->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Adatok = buildFigures();
  Figyelmeztetesek = buildWarnings();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(8);
  column->addWidget(Cim);
  column->addWidget(dokumentum);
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
  if (summary_.document.empty()) {
    BtnPdf->setEnabled(false);
    BtnPdf->setToolTip(QStringLiteral("Nem készült dokumentum, amely mellé menteni lehetne."));
  } else {
    BtnPdf->setToolTip(QStringLiteral("Mentés ide: ") + qPath(pdfPathFor(pathOf(summary_.document))));
  }
  allapot = label(this, QStringLiteral("allapot"), QString());
  allapot->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A long path does not widen the window; the whole text is in the tooltip.
  allapot->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addWidget(BtnMasolas);
  buttons->addWidget(BtnPdf);
  buttons->addWidget(allapot, 1);
  buttons->addWidget(BtnBezaras);
  auto* window = new QVBoxLayout(this);
  window->setContentsMargins(0, 0, 0, 8);
  window->setSpacing(8);
  window->addWidget(gorgeto, 1);
  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(10, 0, 10, 0);
  bottom->addLayout(buttons);
  window->addLayout(bottom);

  connect(BtnMasolas, &QPushButton::clicked, this, &Tosszesito::BtnMasolasClick);
  connect(BtnPdf, &QPushButton::clicked, this, &Tosszesito::BtnPdfClick);
  connect(BtnBezaras, &QPushButton::clicked, this, &QDialog::accept);

  // As large as the contents, within the screen: a long list of warnings scrolls.
  const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const int width = std::min(std::max(content->sizeHint().width(), 720) + 24, avail.width() - 40);
  const int contentHeight = content->hasHeightForWidth() ? content->heightForWidth(width - 24)
                                                         : content->sizeHint().height();
  const int height = std::min(contentHeight + buttons->sizeHint().height() + 24, avail.height() * 9 / 10);
  resize(width, height);
  BtnBezaras->setFocus(Qt::OtherFocusReason);
}

QFrame* Tosszesito::buildFigures() {
  QFrame* p = panel(nullptr, "Adatok");
  auto* g = new QGridLayout(p);
  g->setContentsMargins(10, 8, 10, 10);
  g->setHorizontalSpacing(16);
  g->setVerticalSpacing(3);
  int r = 0;
  const auto add = [&](const char* name, const QString& caption, QWidget* value) {
    QLabel* l = label(p, QString::fromLatin1(name) + QStringLiteral("_felirat"), caption);
    g->addWidget(l, r, 0, Qt::AlignLeft | Qt::AlignTop);
    g->addWidget(value, r, 1, Qt::AlignLeft | Qt::AlignTop);
    ++r;
  };
  const auto text = [&](const char* name, const QString& caption, const QString& value, bool bold = false) {
    QLabel* v = label(p, QString::fromLatin1(name), value, kLabelPx, bold);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    add(name, caption, v);
  };
  text("idoszak", QStringLiteral("Időszak"), periodText(summary_));
  text("fizetesi_mod", QStringLiteral("Fizetési mód"), paymentText(summary_));
  QList<QPair<QString, QString>> tables;
  for (const auto& [table, n] : summary_.invoices) tables.append({fromUtf8(table), count(n)});
  add("szamlak", QStringLiteral("Átvett számlák"), figureList(p, QStringLiteral("szamlak"), tables));
  text("sorok", QStringLiteral("Számlasorok"), count(summary_.rows));
  text("lapok", QStringLiteral("Lapok"), count(summary_.pages));
  text("napok", QStringLiteral("Számlás napok"), count(summary_.days));
  text("brutto", QStringLiteral("Bruttó végösszeg"), forint(summary_.grossTotal), true);
  QList<QPair<QString, QString>> months;
  for (const auto& [month, amount] : summary_.grossByMonth) months.append({fromUtf8(month), forint(amount)});
  add("havonta", QStringLiteral("Havonta"), figureList(p, QStringLiteral("havonta"), months));
  text("sztorno", QStringLiteral("Sztornó sorok (MN)"), count(summary_.cancelling));
  g->setColumnStretch(2, 1);
  return p;
}

QFrame* Tosszesito::buildWarnings() {
  QFrame* p = panel(nullptr, "Figyelmeztetesek");
  auto* column = new QVBoxLayout(p);
  column->setContentsMargins(10, 8, 10, 10);
  column->setSpacing(6);
  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  const bool clean = !summary_.hasWarnings();
  figyelmeztetes_ikon = iconLabel(p, QStringLiteral("figyelmeztetesek_ikon"),
                                  clean ? QStyle::SP_DialogApplyButton : QStyle::SP_MessageBoxWarning, 32);
  figyelmeztetes_cim = label(p, QStringLiteral("figyelmeztetesek_cim"),
                             clean ? QStringLiteral("Nincs figyelmeztetés") : warningCountText(summary_.warnings.size()),
                             kTitlePx, true);
  colour(figyelmeztetes_cim, clean ? kCleanText : kWarningText);
  head->addWidget(figyelmeztetes_ikon);
  head->addWidget(figyelmeztetes_cim, 1);
  column->addLayout(head);
  if (clean) {
    fill(p, kCleanBackground);
    return p;
  }
  for (const SummaryWarning& w : summary_.warnings) column->addWidget(buildWarning(w));
  return p;
}

QFrame* Tosszesito::buildWarning(const SummaryWarning& w) {
  const WarningText t = warningText(w.code);
  auto* f = new QFrame;
  f->setObjectName(QStringLiteral("figyelmeztetes_") + fromUtf8(w.code));
  f->setFrameShape(QFrame::Box);
  f->setProperty("code", fromUtf8(w.code));
  fill(f, kWarningBackground);
  auto* g = new QGridLayout(f);
  g->setContentsMargins(8, 6, 8, 6);
  g->setHorizontalSpacing(8);
  g->setVerticalSpacing(2);
  g->addWidget(iconLabel(f, QStringLiteral("ikon"), QStyle::SP_MessageBoxWarning, 24), 0, 0, 3, 1,
               Qt::AlignTop);
  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  QLabel* title = label(f, QStringLiteral("cim"), t.title, kTitlePx, true);
  colour(title, kWarningText);
  QLabel* code = label(f, QStringLiteral("kod"), QStringLiteral("(") + fromUtf8(w.code) + u')');
  colour(code, kCodeText);
  head->addWidget(title);
  head->addWidget(code);
  if (const QString n = occurrences(w, t); !n.isEmpty()) head->addWidget(label(f, QStringLiteral("darab"), n, kLabelPx, true));
  head->addStretch(1);
  g->addLayout(head, 0, 1);
  QLabel* explanation = label(f, QStringLiteral("magyarazat"), t.explanation);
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

QFrame* Tosszesito::warningFrame(std::string_view code) const {
  return findChild<QFrame*>(QStringLiteral("figyelmeztetes_") + fromUtf8(code));
}

void Tosszesito::BtnMasolasClick() {
  QGuiApplication::clipboard()->setText(summaryText(summary_));
  allapot->setText(QStringLiteral("Az összesítő a vágólapra került."));
}

void Tosszesito::BtnPdfClick() {
  MsgBox::guard(this, [this] {
    const fs::path pdf = pdfPathFor(pathOf(summary_.document));
    writePdf(summary_, pdf);
    allapot->setText(QStringLiteral("Elmentve: ") + qPath(pdf));
    allapot->setToolTip(allapot->text());
  });
}

void Tosszesito::showSummary(QWidget* parent, const ExportSummary& summary) {
  if (g_recording) {
    auto* w = new Tosszesito(summary, parent);
    g_shown.append(w);
    if (g_onShow) g_onShow(*w);
    return;
  }
  Tosszesito w(summary, parent);
  w.exec();
}

void Tosszesito::setRecording(bool on) {
  g_recording = on;
  g_onShow = nullptr;
  for (const QPointer<Tosszesito>& w : std::as_const(g_shown))
    if (w && !w->parent()) delete w.data();
  g_shown.clear();
}

bool Tosszesito::recording() { return g_recording; }

void Tosszesito::setOnShow(std::function<void(Tosszesito&)> hook) { g_onShow = std::move(hook); }

QList<QPointer<Tosszesito>> Tosszesito::takeShown() {
  QList<QPointer<Tosszesito>> out;
  out.swap(g_shown);
  return out;
}

}  // namespace ptg::ui
