#include "Form1.h"

#include "Accessibility.h"
#include "AddFolder.h"
#include "AppInfo.h"
#include "ArchiveScan.h"
#include "CaptionProgressBar.h"
#include "DesktopSignals.h"
#include "DialogSelection.h"
#include "DropPaths.h"
#include "ErrorReport.h"
#include "JobListView.h"
#include "Lifetime.h"
#include "Main.h"
#include "PointerFile.h"
#include "QtPrompts.h"
#include "RunEndNotice.h"
#include "RunResults.h"
#include "RunWorker.h"
#include "Samples.h"
#include "Settings.h"
#include "VbError.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

// The layout is kept in twips, as designed; 15 twips make one pixel at the standard density.
constexpr int kTwipsPerPixel = 15;

int pixels(int twips)
{
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

// Edges are rounded, not sizes, so that controls designed flush stay flush.
QRect twips(int left, int top, int width, int height)
{
    return QRect(QPoint(pixels(left), pixels(top)), QPoint(pixels(left + width) - 1, pixels(top + height) - 1));
}

// The design's client area, and the least height the job list keeps when the window is made smaller: a
// header and two rows.
const QSize kDesignSize = twips(0, 0, 8040, 8460).size();
constexpr int kListMinimumHeight = 60;

// How a control follows the window when it is resized: the part of the extra width it moves right by and
// grows by, and whether it moves down with, or grows by, the extra height (which the job list takes).
struct Anchor
{
    QWidget* control;
    QRect design;
    double moveRight = 0;
    double growWide = 1;
    bool moveDown = false;
    bool growTall = false;
};

template <typename Control> Control* place(Control* control, const char* name, const QRect& geometry)
{
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(geometry);
    return control;
}

// fill: paint the colour; otherwise the control shows what lies behind it (the white of its frame).
void setBackground(QWidget* widget, const QColor& colour, bool fill = true)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(fill);
}

QString setting(const char* key, const char* defaultValue)
{
    return Settings::GetSetting(QString::fromLatin1(key), QString::fromLatin1(defaultValue));
}

void store(const char* key, const QString& value)
{
    Settings::SaveSetting(QString::fromLatin1(key), value);
}

// Rows found by a walk join the list in batches: the first at once, later ones at most every 100 ms. The
// list lays out all its rows again after each insertion that reaches the screen, which over tens of
// thousands of rows would cost far more than the walk itself.
class RowBatches
{
public:
    explicit RowBatches(JobListView& list) : m_list(list)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { flush(); });
    }
    ~RowBatches() { flush(); }
    RowBatches(const RowBatches&) = delete;
    RowBatches& operator=(const RowBatches&) = delete;

    void add(const QString& row)
    {
        m_pending.append(row);
        if (m_timer.isActive())
            return;
        if (!m_lastFlush.isValid() || m_lastFlush.hasExpired(kInterval))
            flush();
        else
            m_timer.start(int(kInterval - m_lastFlush.elapsed()));
    }

private:
    static constexpr qint64 kInterval = 100;

    void flush()
    {
        m_timer.stop();
        const QStringList rows = std::exchange(m_pending, {});
        for (const QString& row : rows)
            m_list.append(row);
        m_lastFlush.start();
    }

    JobListView& m_list;
    QStringList m_pending;
    QElapsedTimer m_lastFlush;
    QTimer m_timer;
};

// A walk that adds files: the bar names the folder being read, the rows join the list as they are found.
AddFolder::WalkReport walkReport(ReadingCaption& caption, RowBatches& rows)
{
    return {[&caption](const QString& folder) { caption.show(folder); },
            [&rows](const QString& row) { rows.add(row); }};
}

} // namespace

Form1::Form1(Prompts* prompts, QWidget* parent) : Form1(AppEnvironment(), prompts, parent) {}

Form1::Form1(const AppEnvironment& environment, Prompts* prompts, QWidget* parent)
    : QWidget(parent), m_env(environment.withDefaults()),
      m_ownPrompts(prompts ? nullptr : std::make_unique<QtPrompts>(this)),
      m_prompts(prompts ? prompts : m_ownPrompts.get()), m_customPointer(Qt::ArrowCursor)
{
    // Resizable, so that it fits small screens and large scale factors; the job list takes any extra room.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setMinimumSize(kDesignSize.width(), kDesignSize.height() - (pixels(2300) - kListMinimumHeight));
    resize(kDesignSize);
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9);
    font.setBold(true);
    setFont(font);
    setBackground(this, Qt::white);
    setMouseTracking(true);
    Accessibility::markAsWindow(this);

    createControls();
    Form_Load();
    connectOptions();

    if (const QScreen* screen = this->screen()) {
        resize(firstSize(screen->availableGeometry().size()));
        move(screen->availableGeometry().center() - rect().center());
    }
}

QSize Form1::designSize()
{
    return kDesignSize;
}

QSize Form1::firstSize(const QSize& available) const
{
    // Room for the title bar and borders the window manager adds around the client area.
    const QSize frame(16, 32);
    return kDesignSize.boundedTo(available - frame).expandedTo(minimumSize());
}

Form1::~Form1()
{
    // A run still going (a window closed without closeEvent) is stopped and waited for, unheard.
    delete std::exchange(m_run, nullptr);
}

void Form1::createControls()
{
    QFont buttonFont = font();
    buttonFont.setPointSizeF(11.25);
    const auto button = [&](const char* name, const QString& text, const QRect& geometry, QWidget* container) {
        auto* b = place(new QPushButton(text, container), name, geometry);
        b->setFont(buttonFont);
        b->setMouseTracking(true);
        b->installEventFilter(this);
        return b;
    };
    const auto frame = [&](const char* name, const QString& title, const QRect& geometry, QWidget* container) {
        auto* f = place(new QGroupBox(title, container), name, geometry);
        f->setMouseTracking(true);
        f->installEventFilter(this);
        setBackground(f, Qt::white);
        return f;
    };
    const auto option = [&](const char* name, const QString& text, const QRect& geometry, QWidget* container) {
        auto* o = place(new QRadioButton(text, container), name, geometry);
        setBackground(o, Qt::white, false);
        return o;
    };

    PushButton7 = button("PushButton7", QStringLiteral("Help"), twips(120, 120, 7800, 405), this);
    ListView1 = place(new JobListView(this), "ListView1", twips(120, 630, 7800, 2300));
    ListView1->setPointerFolder(m_env.appFolder);
    PushButton1 = button("PushButton1", QStringLiteral("Add RAR File(s)"), twips(120, 3010, 3840, 405), this);
    PushButton4 =
        button("PushButton4", QStringLiteral("Add All RAR Files In Folder"), twips(4080, 3010, 3840, 405), this);
    PushButton5 = button("PushButton5", QStringLiteral("Clear List"), twips(120, 3520, 3840, 405), this);
    PushButton6 =
        button("PushButton6", QStringLiteral("Load Sample/Example Files"), twips(4080, 3520, 3840, 405), this);

    Frame2 = frame("Frame2", QStringLiteral("If RAR file is multiple-part then:"), twips(120, 3990, 7800, 1425), this);
    Option1 = option("Option1", QStringLiteral("Convert multiple-part RAR files to one big ZIP"),
                     twips(240, 300, 4815, 255), Frame2);
    Option2 = option("Option2", QStringLiteral("Convert each RAR to one ZIP"), twips(240, 650, 4695, 255), Frame2);
    Label1 = place(new QLabel(QStringLiteral("Note: If RAR file is regular (not multiple-part) then it will be "
                                             "converted to one zip, per RAR"),
                              Frame2),
                   "Label1", twips(240, 1005, 7395, 225));
    setBackground(Label1, Qt::white, false);
    // At 9 pt the note is wider than its place and loses its last word.
    QFont noteFont = font();
    noteFont.setPointSizeF(8.25);
    Label1->setFont(noteFont);

    Frame3 = frame("Frame3", QStringLiteral("Save Option"), twips(120, 5470, 7800, 1815), this);
    Option3 = option("Option3", QStringLiteral("Save results to this folder:"), twips(240, 300, 3615, 255), Frame3);
    Frame4 = frame("Frame4", QString(), twips(480, 510, 6840, 810), Frame3);
    Accessibility::markUntitled(Frame4);
    Text1 = place(new QLineEdit(Frame4), "Text1", twips(240, 300, 5670, 345));
    Text1->setAccessibleName(QStringLiteral("Output folder"));
    PushButton3 = button("PushButton3", QStringLiteral("..."), twips(6000, 300, 600, 345), Frame4);
    // Its caption says nothing read aloud or hovered.
    PushButton3->setAccessibleName(QStringLiteral("Choose output folder"));
    PushButton3->setToolTip(QStringLiteral("Choose output folder"));
    Option4 = option("Option4", QStringLiteral("Save results in folder of original file"), twips(240, 1410, 3615, 255),
                     Frame3);

    Check1 = place(new QCheckBox(QStringLiteral("Make .cbz for .cbr comic books"), Frame3), "Check1",
                   twips(3960, 1410, 3600, 255));
    setBackground(Check1, Qt::white, false);

    // Stop sits beside Start Converting; it is on only while a run goes.
    PushButton2 = button("PushButton2", QStringLiteral("Start Converting"), twips(120, 7410, 6480, 405), this);
    PushButton8 = button("PushButton8", QStringLiteral("Stop"), twips(6720, 7410, 1200, 405), this);
    PushButton8->setEnabled(false);
    ProgressBar1 = place(new CaptionProgressBar(this), "ProgressBar1", twips(120, 7935, 7800, 405));
    ProgressBar1->setCaption(QString::fromLatin1(ConversionRun::kIdleCaption));

    // Design-time selection; start-up restores the stored one.
    Option1->setChecked(true);
    Option3->setChecked(true);

    connect(PushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(PushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
    connect(PushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(PushButton5, &QPushButton::clicked, this, &Form1::PushButton5_Click);
    connect(PushButton6, &QPushButton::clicked, this, &Form1::PushButton6_Click);
    connect(PushButton7, &QPushButton::clicked, this, &Form1::PushButton7_Click);
    connect(PushButton8, &QPushButton::clicked, this, &Form1::PushButton8_Click);
    // Every change of the text is stored, also one made by start-up or the browse button.
    connect(Text1, &QLineEdit::textChanged, this, &Form1::Text1_Change);
    // Queued: the drop gesture completes for the file manager before the walk begins.
    connect(ListView1, &JobListView::pathsDropped, this, &Form1::ListView1_Drop, Qt::QueuedConnection);
}

void Form1::connectOptions()
{
    // Whatever selects an option (mouse, keyboard, an accessibility tool's toggle) stores its group. Connected
    // after start-up, so that restoring the options stores nothing; only the option that became selected
    // reports, so that one change stores once.
    const auto onSelected = [this](QRadioButton* option, void (Form1::*handler)()) {
        connect(option, &QRadioButton::toggled, this, [this, handler](bool selected) {
            if (selected)
                (this->*handler)();
        });
    };
    onSelected(Option1, &Form1::Option1_Click);
    onSelected(Option2, &Form1::Option2_Click);
    onSelected(Option3, &Form1::Option3_Click);
    onSelected(Option4, &Form1::Option4_Click);
    connect(Check1, &QCheckBox::toggled, this, &Form1::Check1_Click);
}

void Form1::Form_Load()
{
    Procedure proc(prompts(), QStringLiteral("Form1.Form_Load"));
    const QChar sep = Main::separator();

    // 1. Skin.
    proc.line(100, [&] {
        const QString skin = m_env.appFolder + sep + QStringLiteral("x") + sep + QStringLiteral("o.cjs");
        if (QFileInfo(skin).isFile())
            applySkin(skin);
    });
    // 2. Caption and icon.
    proc.line(102, [&] {
        setWindowTitle(QString::fromLatin1(AppInfo::kProductName));
        setWindowIcon(QIcon(QStringLiteral(":/icons/ferrowick-quandel.svg")));
    });
    // 3. Application title of message boxes.
    proc.line(104, [&] {
        AppInfo::setApplicationTitle(AppInfo::deriveApplicationTitle(QString::fromLatin1(AppInfo::kProductName)));
    });
    // 4. Hand pointer.
    proc.line(106, [&] {
        if (const std::optional<QCursor> hand = PointerFile::load(m_env.appFolder, QStringLiteral("HAND-M.CUR")))
            m_customPointer = *hand;
    });
    // 5. Home-page visit, one start in a hundred; opened once the window is up.
    proc.line(108, [&] {
        const int draw = static_cast<int>(m_env.random() * 100) + 1;
        if (draw == 7) {
            QTimer::singleShot(0, this,
                               [open = m_env.openUrl] { open(QUrl(QString::fromLatin1(AppInfo::kHomePage))); });
        }
    });
    // 6. First-start recording of the example archives.
    proc.line(110, [&] {
        if (setting(Settings::kSnapshot, "").isEmpty())
            Samples::Record(m_env.appFolder, &Form1::yieldToEvents);
    });
    // 7. The job list's single column.
    proc.line(112, [&] { ListView1->createColumn(); });
    // 8. Output folder; the change of Text1 stores it at once.
    proc.line(114, [&] {
        const QString defaultFolder = Settings::defaultOutputDirectory();
        Text1->setText(Settings::GetSetting(QString::fromLatin1(Settings::kOutputDirectory), defaultFolder));
    });
    // 9. Options, in this order; within a group a later selection wins.
    const auto restore = [&](int line, QRadioButton* option, const char* key, const char* defaultValue) {
        proc.line(line, [&] { option->setChecked(Settings::toBoolean(setting(key, defaultValue))); });
    };
    restore(116, Option1, Settings::kOption1, Settings::kOption1Default);
    restore(118, Option2, Settings::kOption2, Settings::kOption2Default);
    restore(120, Option3, Settings::kOption3, Settings::kOption3Default);
    restore(122, Option4, Settings::kOption4, Settings::kOption4Default);
    // 10. The output folder box is usable only with "Save results to this folder:".
    proc.line(124, [&] { Frame4->setEnabled(Option3->isChecked()); });
    // 11. Whether the ZIPs of .cbr comic books are named .cbz.
    proc.line(126, [&] {
        Check1->setChecked(Settings::toBoolean(setting(Settings::kCbzForCbr, Settings::kCbzForCbrDefault)));
    });
}

void Form1::applySkin(const QString& skinPath)
{
    const QColor buttonFace = QGuiApplication::palette().color(QPalette::Button);
    setBackground(this, buttonFace);
    for (QWidget* child : findChildren<QWidget*>()) {
        if (qobject_cast<QRadioButton*>(child) || qobject_cast<QCheckBox*>(child) || qobject_cast<QGroupBox*>(child) ||
            qobject_cast<QLabel*>(child))
            setBackground(child, buttonFace);
    }
    QFile file(skinPath);
    if (!file.open(QIODevice::ReadOnly))
        throw VbError(VbError::PathFileAccessError);
    setStyleSheet(QString::fromUtf8(file.readAll()));
}

void Form1::PushButton1_Click()
{
    Procedure proc(prompts(), QStringLiteral("Form1.PushButton1_Click"));
    QStringList chosen;
    DialogSelection::Rows selection;
    proc.line(100, [&] {
        chosen = prompts().openFilesFiltered(
            QString::fromLatin1(DialogSelection::kTitle),
            {{QString::fromLatin1(DialogSelection::kFilterName), DialogSelection::patterns()},
             {QString::fromLatin1(DialogSelection::kComicFilterName), DialogSelection::comicPatterns()},
             {QString::fromLatin1(DialogSelection::kArchivesFilterName), DialogSelection::archivePatterns()},
             {QString::fromLatin1(DialogSelection::kAllFilesFilterName), {QStringLiteral("*")}}});
    });
    if (!proc.test(102, [&] { return !chosen.isEmpty(); }))
        return;
    proc.line(104, [&] { selection = DialogSelection::rowsFor(chosen); });
    if (selection.tooManyFiles) {
        proc.line(106, [&] { prompts().message(QString::fromLatin1(DialogSelection::kTooManyFiles)); });
        return;
    }
    proc.line(108, [&] {
        for (const QString& row : std::as_const(selection.rows))
            ListView1->append(row);
    });
}

void Form1::PushButton2_Click()
{
    if (Busy || m_busy)
        return;
    Busy = true;
    m_progressOnTaskbar = true;
    // The run converts the rows as they are now; the list stays as it is until the run has ended.
    QStringList rows;
    for (int row = 1; row <= ListView1->count(); ++row) {
        rows.append(ListView1->text(row));
        ListView1->setResult(row, QString::fromLatin1(RunResults::kWaiting));
    }
    m_runCount = int(rows.size());
    m_runRow = 0;
    m_endedRows.clear();
    m_stopping = false;
    setBusy(true);
    PushButton8->setEnabled(true);
    // The run goes on a thread of its own; the window hears of it through its view and prompts, on this
    // thread, and stays locked until it has ended.
    m_run = new RunWorker(rows, *this, prompts(), QStringLiteral("Form1.PushButton2_Click"), this);
    connect(m_run, &RunWorker::finished, this, &Form1::runFinishedWith);
    m_run->start();
}

void Form1::runFinishedWith(const RunReport& report)
{
    std::exchange(m_run, nullptr)->deleteLater();
    PushButton8->setEnabled(false);
    if (report.refused) {
        for (int row = 1; row <= m_runCount; ++row)
            ListView1->setResult(row, QString());
    }
    if (report.stopped && m_stopping && !m_closing)
        runStopped(report);
    // A run that the closing window stopped, or that never started, did not end through runEnded.
    if (std::exchange(m_progressOnTaskbar, false))
        m_env.desktop->hideProgress();
    setBusy(false);
    Busy = false;
    emit runFinished();
}

void Form1::PushButton8_Click()
{
    if (!Busy || m_stopping)
        return;
    // The run and the archiver see the stop at their next look, as they do when the window closes.
    m_stopping = true;
    PushButton8->setEnabled(false);
    m_run->requestStop();
}

void Form1::runStopped(const RunReport& report)
{
    // The stop was for this run only; the window goes on.
    Lifetime::withdrawStop();
    for (int row = 1; row <= m_runCount; ++row) {
        if (!m_endedRows.contains(row))
            ListView1->setResult(row, QString::fromLatin1(RunResults::kNotConverted));
    }
    setBusyPointer(false);
    setProgress(0, QString::fromLatin1(ConversionRun::kIdleCaption));
    showEndMessage(RunResults::endMessage(report, m_runCount, true), report);
}

RunChoices Form1::choices() const
{
    RunChoices c;
    c.cbzForCbr = Check1->isChecked();
    c.oneZipPerSet = Option1->isChecked();
    c.toChosenFolder = Option3->isChecked();
    c.besideSource = Option4->isChecked();
    c.outputFolder = Text1->text();
    return c;
}

void Form1::setBusyPointer(bool busy)
{
    // Only the pointer: the run's busy state lasts from the click until the run has ended.
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void Form1::setProgress(int percent, const QString& caption)
{
    // Caption first, so that whoever follows the value sees the caption that goes with it.
    ProgressBar1->setCaption(caption);
    ProgressBar1->setValue(percent);
    if (m_progressOnTaskbar && caption != QLatin1String(ConversionRun::kIdleCaption))
        m_env.desktop->showProgress(percent / 100.0);
    // The row under way shows its own part of the work, worked out from its share of the bar.
    if (caption == QLatin1String(ConversionRun::kIdleCaption))
        m_runRow = 0;
    if (m_runRow > 0 && m_runCount > 0 && !m_endedRows.contains(m_runRow)) {
        const double start = qRound(double(m_runRow - 1) / m_runCount * 100);
        const double end = qRound(double(m_runRow) / m_runCount * 100);
        const int part = end > start ? qBound(0, int((percent - start) * 100 / (end - start)), 99) : 0;
        ListView1->setResult(m_runRow, RunResults::converting(part));
    }
}

void Form1::jobStarted(int, const QString&, const QString&)
{
    // Rows are reached in order, each once; a set's later volumes may have ended with their first.
    ++m_runRow;
    if (!m_endedRows.contains(m_runRow))
        ListView1->setResult(m_runRow, RunResults::converting(0));
}

void Form1::jobEnded(const JobOutcome& outcome)
{
    m_endedRows.insert(outcome.row);
    ListView1->setResult(outcome.row, RunResults::rowText(outcome));
}

void Form1::runEnded(const RunReport& report)
{
    // Decided before the final message box, which would make the window active again.
    if (RunEndNotice::wanted(isActiveWindow(), windowState())) {
        const RunResults::Counts counts = RunResults::count(report, m_runCount);
        m_env.desktop->notify(QString::fromLatin1(RunEndNotice::kSummary),
                              RunEndNotice::body(counts.converted, counts.skipped),
                              RunEndNotice::folder(choices(), report));
    }
    // After the notification, so that whoever sees the progress go has seen any notification before it.
    if (std::exchange(m_progressOnTaskbar, false))
        m_env.desktop->hideProgress();
}

bool Form1::showFinalMessage(const RunReport& report)
{
    showEndMessage(RunResults::endMessage(report, m_runCount, false), report);
    return true;
}

void Form1::showEndMessage(const QString& text, const RunReport& report)
{
    const QString folder = RunEndNotice::folder(choices(), report);
    if (folder.isEmpty()) {
        prompts().message(text);
        return;
    }
    if (prompts().messageWithAction(text, QString::fromLatin1(RunEndNotice::kOpenOutputFolder)))
        m_env.openUrl(QUrl::fromLocalFile(folder));
}

void Form1::PushButton3_Click()
{
    Procedure proc(prompts(), QStringLiteral("Form1.PushButton3_Click"));
    QString folder;
    proc.line(100, [&] { m_lastFolderDot = setting(Settings::kLastFolderDot, ""); });
    proc.line(102, [&] {
        folder = AddFolder::PickFolder(prompts(), QStringLiteral("Please select folder:"), m_lastFolderDot);
    });
    if (!proc.test(104, [&] { return !folder.isEmpty(); }))
        return;
    proc.line(106, [&] {
        m_lastFolderDot = folder;
        store(Settings::kLastFolderDot, folder);
    });
    proc.line(108, [&] { Text1->setText(folder.endsWith(Main::separator()) ? folder : folder + Main::separator()); });
}

void Form1::PushButton4_Click()
{
    Procedure proc(prompts(), QStringLiteral("Form1.PushButton4_Click"));
    QString extension;
    QString folder;
    proc.line(100, [&] {
        extension =
            prompts().inputBox(QStringLiteral("Enter file extension to load:\r\r"
                                              "(* for all files, txt for all txt files, doc for all doc "
                                              "files, etc.)"),
                               AppInfo::applicationTitle(), setting(Settings::kExtension, Settings::kExtensionDefault));
    });
    if (!proc.test(102, [&] { return !extension.isEmpty(); }))
        return;
    proc.line(104, [&] { store(Settings::kExtension, extension); });
    proc.line(106, [&] {
        folder = AddFolder::PickFolder(prompts(), QStringLiteral("Please select folder:"),
                                       setting(Settings::kLastFolder, ""));
    });
    if (!proc.test(108, [&] { return !folder.isEmpty(); }))
        return;
    proc.line(110, [&] {
        m_lastFolder = folder;
        store(Settings::kLastFolder, folder);
    });
    proc.line(112, [&] { setBusy(true); });
    {
        // Rows join the list as the walk finds them; a close stops the walk and keeps the rows found so far.
        ReadingCaption caption(*ProgressBar1);
        RowBatches rows(*ListView1);
        proc.line(114, [&] { ArchiveScan::scanTree(folder, extension, prompts(), walkReport(caption, rows)); });
    }
    proc.line(116, [&] { setBusy(false); });
}

void Form1::PushButton5_Click()
{
    Procedure proc(prompts(), QStringLiteral("Form1.PushButton5_Click"));
    proc.line(100, [&] { ListView1->clearList(); });
}

void Form1::PushButton6_Click()
{
    Procedure proc(prompts(), QStringLiteral("Form1.PushButton6_Click"));
    proc.line(100,
              [&] { Samples::Load(*ListView1, prompts(), m_env.appFolder, m_env.openUrl, &Form1::yieldToEvents); });
}

void Form1::PushButton7_Click()
{
    Procedure proc(prompts(), QStringLiteral("Form1.PushButton7_Click"));
    proc.line(100, [&] { prompts().message(Samples::helpText()); });
}

void Form1::Option1_Click()
{
    storeMultipartOptions();
}

void Form1::Option2_Click()
{
    storeMultipartOptions();
}

void Form1::Option3_Click()
{
    storeSaveOptions();
}

void Form1::Option4_Click()
{
    storeSaveOptions();
}

void Form1::Check1_Click()
{
    store(Settings::kCbzForCbr, Settings::booleanText(Check1->isChecked()));
}

void Form1::Text1_Change()
{
    store(Settings::kOutputDirectory, Text1->text());
}

void Form1::storeMultipartOptions()
{
    store(Settings::kOption1, Settings::booleanText(Option1->isChecked()));
    store(Settings::kOption2, Settings::booleanText(Option2->isChecked()));
}

void Form1::storeSaveOptions()
{
    store(Settings::kOption3, Settings::booleanText(Option3->isChecked()));
    store(Settings::kOption4, Settings::booleanText(Option4->isChecked()));
    Frame4->setEnabled(Option3->isChecked());
}

void Form1::openFiles(const QStringList& paths)
{
    QStringList absolute;
    for (const QString& path : paths)
        absolute.append(QFileInfo(path).absoluteFilePath());
    ListView1_Drop(absolute);
}

void Form1::ListView1_Drop(const QStringList& paths)
{
    // A drop that was under way when a run began waits for no one: the run's rows stay as they are.
    if (ListView1->isLocked())
        return;
    ReadingCaption caption(*ProgressBar1);
    RowBatches rows(*ListView1);
    DropPaths::addRows(paths, prompts(), walkReport(caption, rows));
}

void Form1::setBusy(bool busy)
{
    m_busy = busy;
    setBusyPointer(busy);
    ListView1->setLocked(busy);
    for (QPushButton* changesList : {PushButton1, PushButton4, PushButton5, PushButton6})
        changesList->setEnabled(!busy);
}

bool Form1::isBusy() const
{
    return m_busy;
}

void Form1::showDefaultPointer()
{
    if (!isBusy())
        unsetCursor();
}

void Form1::showCustomPointer()
{
    if (!isBusy())
        setCursor(m_customPointer);
}

void Form1::yieldToEvents()
{
    Lifetime::yieldEvents();
}

void Form1::closeEvent(QCloseEvent* event)
{
    // Work in progress sees the request at its next look and unwinds; a run is waited for, so that the window
    // goes with nothing of it left behind.
    m_closing = true;
    Lifetime::requestStop();
    if (m_run) {
        m_run->requestStop();
        m_run->wait();
    }
    event->accept();
}

void Form1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void Form1::layoutControls()
{
    if (!ListView1)
        return;
    // The design's places at the design's size; the job list takes what the window has more (or less), the
    // controls below it move down with it, and the width is shared out between the controls side by side.
    const int extraWide = std::max(0, width() - kDesignSize.width());
    const int extraTall = height() - kDesignSize.height();
    const Anchor anchors[] = {
        {PushButton7, twips(120, 120, 7800, 405)},
        {ListView1, twips(120, 630, 7800, 2300), 0, 1, false, true},
        {PushButton1, twips(120, 3010, 3840, 405), 0, 0.5, true},
        {PushButton4, twips(4080, 3010, 3840, 405), 0.5, 0.5, true},
        {PushButton5, twips(120, 3520, 3840, 405), 0, 0.5, true},
        {PushButton6, twips(4080, 3520, 3840, 405), 0.5, 0.5, true},
        {Frame2, twips(120, 3990, 7800, 1425), 0, 1, true},
        {Label1, twips(240, 1005, 7395, 225), 0, 1},
        {Frame3, twips(120, 5470, 7800, 1815), 0, 1, true},
        {Frame4, twips(480, 510, 6840, 810), 0, 1},
        {Text1, twips(240, 300, 5670, 345), 0, 1},
        {PushButton3, twips(6000, 300, 600, 345), 1, 0},
        {Check1, twips(3960, 1410, 3600, 255), 0, 1},
        {PushButton2, twips(120, 7410, 6480, 405), 0, 1, true},
        {PushButton8, twips(6720, 7410, 1200, 405), 1, 0, true},
        {ProgressBar1, twips(120, 7935, 7800, 405), 0, 1, true},
    };
    for (const Anchor& a : anchors) {
        // Edges are rounded, so that controls side by side stay as far apart as designed.
        const int left = a.design.left() + int(extraWide * a.moveRight);
        const int right = a.design.right() + int(extraWide * (a.moveRight + a.growWide));
        const int top = a.design.top() + (a.moveDown ? extraTall : 0);
        const int bottom = a.design.bottom() + (a.moveDown || a.growTall ? extraTall : 0);
        a.control->setGeometry(QRect(QPoint(left, top), QPoint(right, bottom)));
    }
}

void Form1::mouseMoveEvent(QMouseEvent* event)
{
    showDefaultPointer();
    QWidget::mouseMoveEvent(event);
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseMove)
        return QWidget::eventFilter(watched, event);
    if (qobject_cast<QPushButton*>(watched))
        showCustomPointer();
    else if (qobject_cast<QGroupBox*>(watched))
        showDefaultPointer();
    else
        return QWidget::eventFilter(watched, event);
    // A move without a pressed button means nothing more to a button or a frame; it must not reach the window
    // background, which would undo the pointer just set.
    return static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton;
}
