/*
 * Shows the access and error history as paged, sortable lists, a bar chart per tab from
 * kHostAccessChart up to kTabCount, and a report tab after them. Each tab's index in pages_widget_
 * equals its tab constant, and pages_[tab] holds that tab's paging state. Buttons, the filter bar
 * and tab changes first adjust that state, then call LoadCurrentTab, which blocks reentry,
 * disables the controls, sends list tabs to LoadList and chart tabs to LoadChart, and reports any
 * exception. Every query goes through OnHistoryConnection on a second connection object, while
 * quoting still uses Database(). The lists export to text formats and the charts export to image
 * files.
 */
#include "TFormChartings.h"

#include "SettingsFormsSupport.h"
#include "ConsoleHost.h"
#include "Dialogs.h"
#include "OffThread.h"
#include "TReportTab.h"

#include "foundation/InitSettings.h"
#include "foundation/Messages.h"
#include "foundation/SystemLog.h"
#include "store/HistoryDaily.h"
#include "store/ZUVOzedovUzivara.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QComboBox>
#include <QCursor>
#include <QDate>
#include <QLineEdit>
#include <QGuiApplication>
#include <QScreen>
#include <QToolTip>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <utility>
#include <stdexcept>

namespace velmora {

using namespace history;

namespace {

// Background of every other list row; MakeList sets it as the palette's AlternateBase.
const QColor kAlternateRow(255, 205, 155);
// Axis categories longer than this are cut to one less plus an ellipsis. A 30-character host shows
// its first 23 characters and "…", 24 in all.
constexpr int kAxisLabelChars = 24;

// Host charts get light blue bars and service charts red; every other tab gets magenta. LoadChart
// draws each border in the same colour darkened by 130%.
QColor BarColour(int tab) {
    switch (tab) {
    case kHostAccessChart:
    case kHostErrorChart: return QColor(166, 202, 240);
    case kServiceAccessChart:
    case kServiceErrorChart: return QColor(255, 0, 0);
    default: return QColor(255, 0, 255);
    }
}

// Converts a std::string to QString; Qt reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Reports a failure of this window: the dialog and an Error line of the system log.
void Report(QWidget* parent, std::string_view message, const std::string& error) {
    // The log and the dialog get the same combined text of the message and the error.
    const std::string text = msg::WithError(message, error);
    WriteSystemLog(text, LogError);
    dialogs::Error(parent, Q(text));
}

// Index into lists_, sortColumn_ and sortAscending_: 1 for the Error History, 0 for any other tab.
// Callers check IsListTab first where that matters.
int ListIndex(int tab) { return tab == kErrorHistory ? 1 : 0; }

} // namespace

// The tab-change signal is connected only after the Access History has been made current, so
// building the window starts no load.
TFormChartings::TFormChartings(ConsoleHost* host, QWidget* parent) : QDialog(parent), host_(host) {
    setObjectName("TFormChartings");
    setWindowTitle("Acess / Error Log History & Charts");
    // Wide enough for the lists, never wider than the screen (a 1024-pixel one included).
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Without a primary screen the size is fitted to a 1024×768 area.
        const QRect avail = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        // The margins leave room for the frame. On a 1024×768 area the window is min(1000, 1008)
        // by min(640, 728), i.e. 1000×640; on 800×600 it is 784×560.
        resize(std::min(1000, avail.width() - 16), std::min(640, avail.height() - 40));
    }

    auto* layout = new QVBoxLayout(this);
    BuildFilterBar(layout);
    pages_widget_ = new QTabWidget(this);
    pages_widget_->setObjectName("PageControl");
    layout->addWidget(pages_widget_, 1);

    // The service's title closes each row (it is not exported: the exports keep their columns).
    lists_[0] = MakeList({"No", "Date Time", "Service", "IP", "Port", "Response Time(ms)", "Title"},
                         "ListViewAccessHistory");
    // Besides the Title, the error list has two columns the access list lacks (Error Msg and
    // Status) instead of Response Time.
    lists_[1] = MakeList({"No", "Date Time", "Service", "IP", "Port", "Error Msg", "Status", "Title"},
                         "ListViewErrorHistory");
    // The lists are added first and the charts in constant order, so CurrentTab's index can be
    // used as a tab constant everywhere.
    pages_widget_->addTab(lists_[0], TabCaption(kAccessHistory));
    pages_widget_->addTab(lists_[1], TabCaption(kErrorHistory));
    // Indexed by tab constant; the first two entries belong to the list tabs and are never read.
    static const char* const chartNames[kTabCount] = {
        "", "", "ChartHostAccess", "ChartServiceAccess", "ChartDateAccess",
        "ChartHostError", "ChartServiceError", "ChartDateError"};
    // One chart view per chart tab, stored in charts_ at the tab's own index.
    for (int tab = kHostAccessChart; tab < kTabCount; ++tab) {
        auto* chart = new QChart();
        chart->setTitle(TabCaption(tab));
        chart->legend()->hide();
        auto* view = new QChartView(chart, pages_widget_);
        view->setObjectName(chartNames[tab]);
        view->setRenderHint(QPainter::Antialiasing);
        charts_[tab] = view;
        pages_widget_->addTab(view, TabCaption(tab));
    }
    // The availability report: a tab with its own controls, after the history's own tabs.
    pages_widget_->addTab(new TReportTab(pages_widget_), "Report");

    auto* buttons = new QHBoxLayout();
    firstButton_ = new QPushButton("|<", this);
    firstButton_->setObjectName("ButtonFirst");
    firstButton_->setToolTip("The newest page");
    lastButton_ = new QPushButton(">|", this);
    lastButton_->setObjectName("ButtonLast");
    lastButton_->setToolTip("The oldest page");
    previousButton_ = new QPushButton("<< Previous", this);
    previousButton_->setObjectName("TntButtonPrevious");
    nextButton_ = new QPushButton("Next >>", this);
    nextButton_->setObjectName("TntButtonNext");
    refreshButton_ = new QPushButton("Refresh", this);
    refreshButton_->setObjectName("TntButtonRefresh");
    exportButton_ = new QPushButton("Export to", this);
    exportButton_->setObjectName("TntButtonExport");
    cancelButton_ = new QPushButton("Cancel", this);
    cancelButton_->setObjectName("TntButtonCancel");
    // With auto-default off, Return in the day or filter fields does not press a paging button.
    for (QPushButton* b : {firstButton_, previousButton_, nextButton_, lastButton_, refreshButton_,
                           exportButton_, cancelButton_}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    // After the two inserts below, the row reads |<, Previous, Next, >|, the day field, Go to day,
    // Refresh, the stretch, then Export and Cancel at the right.
    buttons->insertStretch(5);
    jumpDate_ = new QLineEdit(this);
    jumpDate_->setObjectName("EditJumpDate");
    jumpDate_->setPlaceholderText("yyyy-MM-dd");
    jumpDate_->setMaximumWidth(100);
    auto* jump = new QPushButton("Go to day", this);
    jump->setObjectName("ButtonJump");
    jump->setAutoDefault(false);
    buttons->insertWidget(4, jumpDate_);
    buttons->insertWidget(5, jump);
    connect(jump, &QPushButton::clicked, this, &TFormChartings::ButtonJumpClick);
    settingsforms::SetReturnButton(this, nullptr);
    layout->addLayout(buttons);

    statusBar_ = settingsforms::NewStatusBar(this, "StatusBar");
    statusLabel_ = new QLabel(statusBar_);
    statusLabel_->setObjectName("StatusText");
    statusBar_->addWidget(statusLabel_, 1);
    // LoadCurrentTab sets the range to 0..0, which Qt draws as a busy bar; LoadList then sets a
    // real range.
    progress_ = new QProgressBar(statusBar_);
    progress_->setObjectName("ProgressBar");
    progress_->setMaximumWidth(200);
    progress_->setTextVisible(false);
    progress_->hide();
    statusBar_->addPermanentWidget(progress_);
    // ShowPosition fills this with the rows shown on list tabs and clears it on other tabs.
    position_ = new QLabel(statusBar_);
    position_->setObjectName("PositionText");
    statusBar_->addPermanentWidget(position_);
    layout->addWidget(statusBar_);

    // The list menu (selected rows) and the export button's menu (the whole page).
    listMenu_ = new QMenu(this);
    exportAllMenu_ = new QMenu(this);
    struct Item {
        ExportKind kind;
        const char* word;
        const char* name;
    };
    // Each kind adds two actions: the list menu exports the selected rows, the button menu exports
    // the whole page.
    for (const Item& it : {Item{ExportKind::Csv, "CSV", "CSV"}, Item{ExportKind::Excel, "Excel", "Excel"},
                           Item{ExportKind::Text, "Text", "Text"}, Item{ExportKind::Html, "HTML", "HTML"}}) {
        QAction* one = listMenu_->addAction(QString("Export to %1").arg(it.word));
        one->setObjectName(QString("MenuExport%1").arg(it.name));
        // The kind is captured by value, so each action keeps its own kind after the loop.
        connect(one, &QAction::triggered, this, [this, k = it.kind] { ExportList(k, false); });
        QAction* all = exportAllMenu_->addAction(QString("Export all to %1").arg(it.word));
        all->setObjectName(QString("MenuExportAll%1").arg(it.name));
        connect(all, &QAction::triggered, this, [this, k = it.kind] { ExportList(k, true); });
    }
    // On list tabs the button opens this menu; OnTabChanged removes it on chart tabs so a click
    // reaches the lambda below.
    exportButton_->setMenu(exportAllMenu_);
    exportButton_->setToolTip("Export the Access History to CSV/Text/HTML file...");

    connect(firstButton_, &QPushButton::clicked, this, &TFormChartings::ButtonFirstClick);
    connect(lastButton_, &QPushButton::clicked, this, &TFormChartings::ButtonLastClick);
    connect(previousButton_, &QPushButton::clicked, this, &TFormChartings::TntButtonPreviousClick);
    connect(nextButton_, &QPushButton::clicked, this, &TFormChartings::TntButtonNextClick);
    connect(refreshButton_, &QPushButton::clicked, this, &TFormChartings::TntButtonRefreshClick);
    connect(cancelButton_, &QPushButton::clicked, this, &TFormChartings::TntButtonCancelClick);
    // On list tabs the lambda does nothing; exporting there goes through the menu.
    connect(exportButton_, &QPushButton::clicked, this, [this] {
        if (IsChartTab(CurrentTab())) {
            ExportChart();
        }
    });
    // The Access History tab is active from the start; every offset is 0.
    pages_widget_->setCurrentIndex(kAccessHistory);
    connect(pages_widget_, &QTabWidget::currentChanged, this, &TFormChartings::OnTabChanged);
}

TFormChartings::~TFormChartings() = default;

// Creates historyDb_ on first use and keeps it for later calls, opening it with Database()'s
// parameters when it is not yet open. It then runs work on it through RunOffThread. The lambda
// captures params, db and work by reference, and callers read their results (such as rows) after
// this returns.
void TFormChartings::OnHistoryConnection(const std::function<void(ZUVOzedovUzivara&)>& work) {
    if (!historyDb_) {
        historyDb_ = std::make_unique<ZUVOzedovUzivara>();
    }
    // The parameters are read here, on the window's thread, before the work is handed to
    // RunOffThread.
    const ConnectionParams params = Database().Params();
    ZUVOzedovUzivara& db = *historyDb_;
    RunOffThread([&] {
        if (!db.IsOpen()) {
            db.Open(params);
        }
        work(db);
    });
}

// Builds one history list. Column 0 is the one-pixel "No" column, and a header click sorts through
// SortByColumn. The right-click menu exports from whichever list tab is current.
QTreeWidget* TFormChartings::MakeList(const QStringList& captions, const char* name) {
    auto* list = new QTreeWidget(this);
    list->setObjectName(name);
    list->setColumnCount(captions.size());
    list->setHeaderLabels(captions);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setAlternatingRowColors(true);
    QPalette pal = list->palette();
    pal.setColor(QPalette::AlternateBase, kAlternateRow);
    list->setPalette(pal);
    // A minimum section size of 1 is what lets the "No" column shrink to a single pixel.
    list->header()->setMinimumSectionSize(1);
    list->header()->resizeSection(0, 1);  // "No": one pixel, empty
    list->header()->setSectionsClickable(true);
    list->header()->setStretchLastSection(true);
    // The date column starts at 150 pixels and every other column at 120.
    for (int c = 1; c < captions.size(); ++c) {
        list->header()->resizeSection(c, c == 1 ? 150 : 120);
    }
    // The error list's message takes the spare width (the columns after it keep theirs);
    // a message longer than that shows whole in the cell's tooltip.
    const int message = static_cast<int>(captions.indexOf("Error Msg"));
    if (message > 0) {
        // Stretch-last is turned off so that the message, not the Title, takes the spare width.
        list->header()->setStretchLastSection(false);
        list->header()->resizeSection(1, 140);
        list->header()->resizeSection(2, 80);
        list->header()->resizeSection(3, 100);
        list->header()->resizeSection(4, 45);
        list->header()->setSectionResizeMode(message, QHeaderView::Stretch);
        list->header()->resizeSection(message + 1, 65); // Status
        list->header()->resizeSection(message + 2, 70); // Title (elided; whole in its tooltip)
    }
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu's actions export from CurrentTab(), which is the tab holding this list.
    connect(list, &QWidget::customContextMenuRequested, this,
            [this, list](const QPoint& pos) { ShowListMenu(list, pos); });
    connect(list->header(), &QHeaderView::sectionClicked, this,
            [this, list](int column) { SortByColumn(list, column); });
    return list;
}

// Sort state is kept per list. Clicking column 2 twice gives ascending then descending; then
// clicking column 3 gives ascending again.
void TFormChartings::SortByColumn(QTreeWidget* list, int column) {
    const int i = list == lists_[1] ? 1 : 0;
    // The first click on a column sorts ascending, each further click turns the order round.
    sortAscending_[i] = sortColumn_[i] == column ? !sortAscending_[i] : true;
    sortColumn_[i] = column;
    const Qt::SortOrder order = sortAscending_[i] ? Qt::AscendingOrder : Qt::DescendingOrder;
    // Only the rows of the loaded page are sorted; LoadList sorts each new page the same way.
    list->sortItems(column, order);
    list->header()->setSortIndicatorShown(true);
    list->header()->setSortIndicator(column, order);
}

void TFormChartings::ShowListMenu(QTreeWidget* list, const QPoint& pos) {
    listMenu_->popup(list->viewport()->mapToGlobal(pos));
}

int TFormChartings::CurrentTab() const { return pages_widget_->currentIndex(); }
void TFormChartings::SetCurrentTab(int tab) { pages_widget_->setCurrentIndex(tab); }
// Returns nullptr for chart tabs and the report tab.
QTreeWidget* TFormChartings::List(int tab) const {
    return IsListTab(tab) ? lists_[ListIndex(tab)] : nullptr;
}
QChartView* TFormChartings::Chart(int tab) const { return IsChartTab(tab) ? charts_[tab] : nullptr; }
QStringList TFormChartings::ChartLabels(int tab) const { return chartLabels_[tab]; }
// chartLabels_ and chartValues_ are filled together in LoadChart, so an index inside the labels is
// also inside the values.
QString TFormChartings::BarToolTip(int tab, int index) const {
    if (!IsChartTab(tab) || index < 0 || index >= chartLabels_[tab].size()) {
        return {};
    }
    return Q(history::BarToolTip(chartLabels_[tab][index].toStdString(),
                                 chartValues_[tab][static_cast<size_t>(index)]));
}
std::vector<long long> TFormChartings::ChartValues(int tab) const { return chartValues_[tab]; }
QString TFormChartings::StatusText() const { return statusLabel_->text(); }
void TFormChartings::SetStatus(const QString& text) { statusLabel_->setText(text); }

// The Previous, Next, First and Last buttons are set from the paging state each time the window is
// shown.
void TFormChartings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    SetStatus("It will show the first 1000 history and 10 charting records, please Next button for "
              "next 1000 and 10 records");
    SetPrevious();
    SetNext();
}

// The base class is called first, and the host is told on every way of closing, Cancel included.
void TFormChartings::done(int result) {
    QDialog::done(result);
    // However the window closes, the main window's controls come back.
    if (host_) {
        host_->NestedFormClosed();
    }
}

// Returns false when a load is already running or the load threw, and true for the report tab.
bool TFormChartings::LoadCurrentTab() {
    if (loading_) {
        return false; // one load at a time; the controls rest meanwhile
    }
    const int tab = CurrentTab();
    if (tab >= kTabCount) {
        return true; // the report tab runs its report itself
    }
    loading_ = true;
    progress_->setRange(0, 0);
    progress_->show();
    // The page and tab controls rest while the load runs; the window stays drawn and Cancel
    // closes it.
    pages_widget_->setEnabled(false);
    // First and Last are not disabled here; their handlers check loading_ instead.
    for (QPushButton* b : {previousButton_, nextButton_, refreshButton_, exportButton_}) {
        b->setEnabled(false);
    }
    bool ok = true;
    try {
        if (IsListTab(tab)) {
            LoadList(tab);
        } else {
            LoadChart(tab);
        }
    } catch (const std::exception& e) {
        // The window and the engine the console hosts stay: the user may refresh later.
        ok = false;
        // The error is reported and the old rows or bars may have been cleared; the controls below
        // still come back.
        Report(this, msg::ERR00501, e.what());
    }
    progress_->hide();
    ShowPosition();
    // Previous and Next are not re-enabled here; SetPrevious and SetNext decide from the page
    // state once loading_ is cleared.
    pages_widget_->setEnabled(true);
    refreshButton_->setEnabled(true);
    exportButton_->setEnabled(true);
    loading_ = false;
    SetPrevious();
    SetNext();
    return ok;
}

// Reads one page of a history list into its tree. The page state decides where the page is
// anchored, and the estimate and offset feed the position text. The current sort is kept.
void TFormChartings::LoadList(int tab) {
    QTreeWidget* list = List(tab);
    PageState& page = pages_[tab];
    list->clear();
    page.total = 0;
    // Quoting for the statements uses Database(), while the queries themselves run on historyDb_.
    const ZUVOzedovUzivara& quoting = Database();
    const Quoter quote = [&quoting](std::string_view text) { return quoting.Quote(text); };
    // About how many rows the list holds (from the daily counts, brought up to date first),
    // read with the page when the list starts afresh.
    const bool estimate = page.anchor != Anchor::After && page.anchor != Anchor::Before;
    // The jump day is taken out of jumpDay_, so it applies to this load only and later Next or
    // Previous clicks do not jump again.
    const std::string jumpDay = std::exchange(jumpDay_, std::string());
    HistoryFilter after = filter_;
    if (!jumpDay.empty()) {
        // For day D the count starts at D + 1, so it counts only the rows of later days.
        after.from = QDate::fromString(Q(jumpDay), "yyyy-MM-dd").addDays(1).toString("yyyy-MM-dd").toStdString();
        // Zero-padded yyyy-MM-dd strings compare in date order, so the filter's own start wins
        // when it is later.
        if (!filter_.from.empty() && filter_.from > after.from) {
            after.from = filter_.from;
        }
    }
    DbResult rows;
    OnHistoryConnection([&](ZUVOzedovUzivara& db) {
        if (estimate || !jumpDay.empty()) {
            try {
                // The Access History uses the access counts; the Error History uses the alarm
                // counts.
                HistoryDailyCounts::Update(db, tab == kAccessHistory ? HistoryDailyCounts::Access()
                                                                     : HistoryDailyCounts::Alarms());
                if (estimate) {
                    page.estimate = db.Query(EstimateStatement(tab, filter_, quote))[0].GetInt("n");
                }
                if (!jumpDay.empty()) {
                    // The rows of the later days come before the day's page.
                    page.offset = db.Query(EstimateStatement(tab, after, quote))[0].GetInt("n");
                    page.pageEnd = page.offset + kListPageSize;
                }
            } catch (const DatabaseError&) {
                // Without the daily counts the position is known from the pages only.
            }
        }
        rows = db.Query(ListPageStatement(tab, page, quote, filter_));
    });
    // Builds the values of the tab's key columns for one row. ListPageLoaded keeps the first and
    // last keys to anchor Previous and Next.
    const auto keyOf = [tab](const DbRow& r) {
        RowKey key;
        for (const std::string& c : KeyColumns(tab)) {
            key.push_back(r.Get(c));
        }
        return key;
    };
    // A page read backwards from the row before it runs oldest first.
    const bool backwards = page.anchor == Anchor::Before || page.anchor == Anchor::Last;
    // The row beyond the page only says that Next has something to show.
    const size_t shown = std::min<size_t>(rows.size(), kListPageSize);
    // For a backwards page of 3 shown rows, k = 0 reads rows[2], so the list still runs newest
    // first. The extra row beyond the page is never read.
    const auto row = [&](size_t k) -> const DbRow& { return rows[backwards ? shown - 1 - k : k]; };
    // The full row count is passed, including any extra row, so ListPageLoaded can tell whether a
    // further page exists.
    if (!ListPageLoaded(page, static_cast<long long>(rows.size()), shown ? keyOf(row(0)) : RowKey(),
                        shown ? keyOf(row(shown - 1)) : RowKey())) {
        // Rows above the page were deleted meanwhile: the first page instead.
        LoadList(tab);
        return;
    }
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<int>(shown));
    progress_->setRange(0, static_cast<int>(shown));
    for (size_t k = 0; k < shown; ++k) {
        const DbRow& r = row(k);
        // The empty first value fills the one-pixel "No" column.
        QStringList values{QString()};
        if (tab == kAccessHistory) {
            values << Q(r.Get("access_datetime")) << Q(r.Get("service")) << Q(r.Get("ip"))
                   << Q(PortText(r.Get("port"))) << Q(r.Get("response_time"));
        } else {
            values << Q(r.Get("alarm_datetime")) << Q(r.Get("service")) << Q(r.Get("ip"))
                   << Q(PortText(r.Get("port"))) << Q(r.Get("msg")) << Q(r.Get("service_status"));
        }
        // Rows without a title column get an empty Title cell.
        values << Q(r.Has("title") ? r.Get("title") : std::string());
        auto* item = new QTreeWidgetItem(values);
        // Every cell but "No" carries its whole text as a tooltip, so an elided message or title
        // can still be read.
        for (int c = 1; c < values.size(); ++c) {
            item->setToolTip(c, values[c]);
        }
        items.push_back(item);
    }
    // All items go in with one call rather than one insert per row.
    list->addTopLevelItems(items);
    progress_->setValue(static_cast<int>(shown));
    const int i = ListIndex(tab);
    // While no column has been clicked, the rows keep the order of the query.
    if (sortColumn_[i] >= 0) {
        list->sortItems(sortColumn_[i], sortAscending_[i] ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
}

// Redraws one chart tab from the page at pages_[tab].offset. The bars' labels and totals are kept
// in chartLabels_ and chartValues_ for the tooltips and for ChartLabels and ChartValues.
void TFormChartings::LoadChart(int tab) {
    QChart* chart = charts_[tab]->chart();
    // removeAllSeries deletes the old series and its bar set, which also drops the old set's hover
    // connection.
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        // QChart::removeAxis only releases ownership, so the axis is deleted here to keep each
        // load from piling up axes.
        chart->removeAxis(axis);
        delete axis;
    }
    chartLabels_[tab].clear();
    chartValues_[tab].clear();
    PageState& page = pages_[tab];
    // It is cleared before the query, so a load that throws leaves it false.
    page.furtherPage = false;

    // The charts read the daily counts, brought up to date first (the fold of the rows stored
    // since the last one runs off the window's thread); where that cannot be done now they
    // count the history itself (the same bars, slower).
    DbResult rows;
    // The offset is copied before the work is handed off.
    const long long offset = page.offset;
    OnHistoryConnection([&](ZUVOzedovUzivara& db) {
        bool fromDailyCounts = false;
        try {
            // tab <= kDateAccessChart selects the access counts, because the access charts are
            // numbered before the error charts.
            fromDailyCounts = HistoryDailyCounts::Update(
                db, tab <= kDateAccessChart ? HistoryDailyCounts::Access() : HistoryDailyCounts::Alarms());
        } catch (const DatabaseError&) {
            // The counts are unreadable (say, their tables were dropped): the history holds all.
        }
        // When the counts could not be updated, PageStatement is told to count the history rows
        // instead.
        rows = db.Query(PageStatement(tab, offset, fromDailyCounts));
    });
    // The group beyond the page only says that Next has something to show.
    page.furtherPage = rows.size() > static_cast<size_t>(kChartPageSize);
    const size_t shown = std::min<size_t>(rows.size(), kChartPageSize);
    auto* set = new QBarSet("total");
    set->setColor(BarColour(tab));
    set->setBorderColor(BarColour(tab).darker(130));
    QStringList categories;
    long long highest = 0;
    for (size_t k = 0; k < shown; ++k) {
        const DbRow& r = rows[k];
        // The group's label is the row's first column; its count is the "total" column.
        const QString label = Q(r.At(0));
        const long long total = r.GetInt("total");
        chartLabels_[tab] << label;
        chartValues_[tab].push_back(total);
        // The axis needs distinct categories: a label seen before (two addresses with one
        // host) gets invisible zero-width spaces, so each row keeps its own bar.
        // Long labels are shortened on the axis (the bar's tooltip has the whole label).
        QString category = label.size() > kAxisLabelChars ? label.left(kAxisLabelChars - 1) + QChar(0x2026) : label;
        // The second copy of a label gets one zero-width space, the third gets two, and so on.
        while (categories.contains(category)) {
            category += QChar(0x200B);
        }
        categories << category;
        *set << static_cast<qreal>(total);
        highest = std::max(highest, total);
    }
    auto* series = new QBarSeries();
    series->append(set);
    chart->addSeries(series);
    // Every bar shows its value as a mark above it.
    set->setLabelColor(Qt::black);
    series->setLabelsFormat("@value");
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    series->setLabelsVisible(true);
    auto* axisX = new QBarCategoryAxis();
    axisX->append(categories);
    // Slanted, so ten labels of a day or a host each stay whole side by side.
    axisX->setLabelsAngle(-35);
    chart->addAxis(axisX, Qt::AlignBottom);
    series->attachAxis(axisX);
    // Whole-number ticks only: counts have no fractions, and "%d" of 0.5 repeats a number.
    const history::WholeTicks ticks = history::ChartTicks(highest);
    auto* axisY = new QValueAxis();
    axisY->setLabelFormat("%d");
    axisY->setRange(0, static_cast<qreal>(ticks.top));
    axisY->setTickType(QValueAxis::TicksDynamic);
    // Anchoring at 0 puts the ticks at 0, step, 2×step, up to top.
    axisY->setTickAnchor(0);
    axisY->setTickInterval(static_cast<qreal>(ticks.step));
    axisY->setMinorTickCount(0);
    chart->addAxis(axisY, Qt::AlignLeft);
    series->attachAxis(axisY);
    // The axis may shorten long labels: each bar tells its whole label and count on hover.
    connect(set, &QBarSet::hovered, charts_[tab], [this, tab](bool over, int index) {
        if (!over) {
            QToolTip::hideText();
            return;
        }
        // The tooltip is read from the stored label, not the shortened category, so it shows the
        // whole label.
        QToolTip::showText(QCursor::pos(), BarToolTip(tab, index), charts_[tab]);
    });

}

// On the report tab both buttons are disabled; First works only on list tabs.
void TFormChartings::SetPrevious() {
    previousButton_->setEnabled(CurrentTab() < kTabCount && PreviousEnabled(pages_[CurrentTab()]));
    firstButton_->setEnabled(CurrentTab() < kTabCount && IsListTab(CurrentTab()) && PreviousEnabled(pages_[CurrentTab()]));
}

// Last is offered only on list tabs, and only where Next would be.
void TFormChartings::SetNext() {
    const int tab = CurrentTab();
    nextButton_->setEnabled(tab < kTabCount && NextEnabled(pages_[tab], tab));
    lastButton_->setEnabled(tab < kTabCount && IsListTab(tab) && NextEnabled(pages_[tab], tab));
}

// PreviousPage moves the page state before the load reads it. The button states are set again here
// because LoadCurrentTab returns early when a load is running.
void TFormChartings::TntButtonPreviousClick() {
    const int tab = CurrentTab();
    PreviousPage(pages_[tab], tab);
    LoadCurrentTab();
    SetPrevious();
    SetNext();
}

void TFormChartings::TntButtonNextClick() {
    const int tab = CurrentTab();
    NextPage(pages_[tab], tab);
    LoadCurrentTab();
    SetPrevious();
    SetNext();
}

// The status shows the filter note only when the load succeeded.
void TFormChartings::TntButtonRefreshClick() {
    // "Data refresh." while the tab loads; then the filter's note, or nothing.
    ActionStatus refresh = ActionStatus::On(statusLabel_);
    refresh.Begin("Data refresh.");
    const bool loaded = LoadCurrentTab();
    refresh.End(loaded && filter_.Active() ? QString("The history is filtered.") : QString());
    SetPrevious();
    SetNext();
}

void TFormChartings::TntButtonCancelClick() {
    if (host_) {
        host_->ShowStatus("History & Charts has been closed.");
    }
    // For a dialog, close() ends in done(), which is where the host is told.
    close();
}

// The button states before the load use the previous page state; SetNext runs after the load so it
// sees whether a further page exists.
void TFormChartings::OnTabChanged(int tab) {
    SetPrevious();
    refreshButton_->setEnabled(tab < kTabCount);
    exportButton_->setEnabled(tab < kTabCount);
    if (tab == kAccessHistory || tab == kErrorHistory) {
        exportButton_->setText("Export to");
        exportButton_->setToolTip(tab == kAccessHistory
                                      ? "Export the Access History to CSV/Text/HTML file..."
                                      : "Export the Error History to CSV/Text/HTML file...");
        exportButton_->setMenu(exportAllMenu_);
    } else {
        exportButton_->setText("Export Chart");
        exportButton_->setToolTip("Export the chart to BMP file...");
        exportButton_->setMenu(nullptr);
    }
    LoadCurrentTab();
    SetNext();
}

// Collects the list's rows for export, either all rows or only the selected ones, in the order
// shown.
ExportTable TFormChartings::ExportRows(int tab, bool all) const {
    ExportTable table;
    QTreeWidget* list = List(tab);
    if (!list) {
        return table;
    }
    table.title = std::string("Velmora Pro - ") + TabCaption(tab);
    // For the 7-column access list, columns is 6, so captions 1 to 5 are exported (Date Time to
    // Response Time); "No" and Title are left out.
    const int columns = list->columnCount() - 1; // the Title column is shown, not exported
    for (int c = 1; c < columns; ++c) {
        table.captions.push_back(list->headerItem()->text(c).toStdString());
    }
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        if (!all && !item->isSelected()) {
            continue;
        }
        ExportRow row;
        // The position is the row's index as shown, after any sorting.
        row.position = i;
        for (int c = 1; c < columns; ++c) {
            row.values.push_back(item->text(c).toStdString());
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

// Writes the rows of the current list tab to a chosen file in the given format.
void TFormChartings::ExportList(ExportKind kind, bool all) {
    const int tab = CurrentTab();
    if (!IsListTab(tab)) {
        return;
    }
    const ExportTable table = ExportRows(tab, all);
    if (table.rows.empty()) {
        return;  // nothing selected, or an empty page
    }
    // Each format reports its failures under its own message: CSV under ERR00504, Excel under
    // ERR00509, Text under ERR00505, HTML under ERR00506.
    std::string_view error = msg::ERR00504;
    QString filter = "CSV (*.csv)";
    switch (kind) {
    case ExportKind::Csv: break;
    case ExportKind::Excel: error = msg::ERR00509; filter = "Excel (*.xls)"; break;
    case ExportKind::Text: error = msg::ERR00505; filter = "Text (*.txt)"; break;
    case ExportKind::Html: error = msg::ERR00506; filter = "HTML (*.html)"; break;
    }
    const QString chosen = dialogs::SaveFileName(
        this, Q("Please select exporting " + KindWord(kind) + " file path."), filter,
        Q(InitSettings().LogDir));
    if (chosen.isEmpty()) {
        return;
    }
    // ExportFileName gives the chosen name with the format's extension.
    const QString path = Q(ExportFileName(chosen.toStdString(), ExtensionOf(kind)));
    const std::string text = ExportText(kind, table);
    QFile file(path);
    // A failure to open, a short write or a failed flush each report the path and the file's error
    // text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.flush()) {
        Report(this, error, "Cannot write file \"" + path.toStdString() + "\": " +
                                file.errorString().toStdString());
        return;
    }
    file.close();
    SetStatus("Export data completed successfully.");
}

// Saves an image of the current chart tab, as PNG or bitmap according to the chosen name.
void TFormChartings::ExportChart() {
    const int tab = CurrentTab();
    if (!IsChartTab(tab)) {
        return;
    }
    const QString chosen = dialogs::SaveFileName(this, "Please select exporting chart file path.",
                                                 "Bitmap (*.bmp);;PNG (*.png)", Q(InitSettings().LogDir));
    if (chosen.isEmpty()) {
        return;
    }
    // A name ending in .png is saved as PNG; every other name is a bitmap file.
    std::string path = chosen.toStdString();
    const char* format = "BMP";
    // ExportFileName returns the path unchanged when it already ends in .png, and that is the test
    // for PNG.
    if (ExportFileName(path, ".png") == path) {
        format = "PNG";
    } else {
        path = ExportFileName(path, ".bmp");
    }
    try {
        // grab renders the view as it is drawn, including the axis labels and the value marks.
        const QPixmap image = charts_[tab]->grab();
        if (image.isNull()) {
            throw std::runtime_error("The chart has no image.");
        }
        if (!image.save(Q(path), format)) {
            throw std::runtime_error("Cannot write file \"" + path + "\".");
        }
    } catch (const std::exception& e) {
        Report(this, msg::ERR00502, e.what());
        return;
    }
    SetStatus("Export data completed successfully.");
}

// Adds the filter row above the tabs: title, host, status, first and last day, then the Filter and
// All buttons.
void TFormChartings::BuildFilterBar(QVBoxLayout* layout) {
    auto* bar = new QHBoxLayout();
    const auto field = [&](const char* caption, const char* name, int width) {
        bar->addWidget(new QLabel(caption, this));
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setMaximumWidth(width);
        bar->addWidget(edit);
        return edit;
    };
    filterTitle_ = field("Title:", "EditFilterTitle", 160);
    filterHost_ = field("Host:", "EditFilterHost", 130);
    bar->addWidget(new QLabel("Status:", this));
    filterStatus_ = new QComboBox(this);
    filterStatus_->setObjectName("ComboFilterStatus");
    filterStatus_->addItems({"", "Failed", "Passed"});
    filterStatus_->setToolTip("The status of the Error History's rows");
    bar->addWidget(filterStatus_);
    filterFrom_ = field("From:", "EditFilterFrom", 95);
    filterTo_ = field("To:", "EditFilterTo", 95);
    for (QLineEdit* day : {filterFrom_, filterTo_}) {
        day->setPlaceholderText("yyyy-MM-dd");
    }
    auto* apply = new QPushButton("Filter", this);
    apply->setObjectName("ButtonFilter");
    apply->setToolTip("Show the history rows of the services, status and days given");
    auto* clear = new QPushButton("All", this);
    clear->setObjectName("ButtonFilterClear");
    clear->setToolTip("Show every history row again");
    for (QPushButton* b : {apply, clear}) {
        b->setAutoDefault(false);
        bar->addWidget(b);
    }
    bar->addStretch();
    connect(apply, &QPushButton::clicked, this, &TFormChartings::ButtonFilterClick);
    connect(clear, &QPushButton::clicked, this, &TFormChartings::ButtonFilterClearClick);
    layout->addLayout(bar);
}

namespace {

// A day field: empty, or a valid "yyyy-MM-dd".
bool DayText(const QLineEdit* edit, std::string& day) {
    const QString text = edit->text().trimmed();
    if (text.isEmpty()) {
        day.clear();
        return true;
    }
    if (!QDate::fromString(text, "yyyy-MM-dd").isValid()) {
        return false;
    }
    day = text.toStdString();
    return true;
}

} // namespace

// Checks and applies the filter bar. Title or host filters are first turned into service ids, the
// list pages start afresh, and the current list tab (or the Access History) is loaded.
void TFormChartings::ButtonFilterClick() {
    if (loading_) {
        return;
    }
    HistoryFilter f;
    f.title = filterTitle_->text().trimmed().toStdString();
    f.host = filterHost_->text().trimmed().toStdString();
    f.status = filterStatus_->currentText().toStdString();
    if (!DayText(filterFrom_, f.from) || !DayText(filterTo_, f.to)) {
        // The refusal stays in the status until a filter is accepted.
        refusal_.Begin("Please enter the days as yyyy-MM-dd.");
        return;
    }
    // Matching services are found once, here, and their ids go into the filter, so each page query
    // uses the ids.
    if (f.ByService()) {
        const ZUVOzedovUzivara& quoting = Database();
        const Quoter quote = [&quoting](std::string_view text) { return quoting.Quote(text); };
        try {
            OnHistoryConnection([&](ZUVOzedovUzivara& db) {
                for (const DbRow& r : db.Query(FilterServicesStatement(f, quote))) {
                    f.serviceIds.push_back(r.GetInt("id"));
                }
            });
        } catch (const std::exception& e) {
            // On a failure the old filter and pages stay as they were.
            Report(this, msg::ERR00501, e.what());
            return;
        }
    }
    refusal_.End();
    filter_ = std::move(f);
    // Only the list pages start again; the chart pages keep their offsets, and PageStatement takes
    // no filter.
    for (int tab : {kAccessHistory, kErrorHistory}) {
        pages_[tab] = PageState{};
    }
    ActionStatus load = ActionStatus::On(statusLabel_);
    load.Begin("Data refresh.");
    bool loaded = true;
    if (!IsListTab(CurrentTab())) {
        // Changing the tab runs OnTabChanged, which does the load, so loaded stays true here.
        SetCurrentTab(kAccessHistory); // loads it
    } else {
        loaded = LoadCurrentTab();
    }
    load.End(loaded && filter_.Active() ? QString("The history is filtered.") : QString());
}

// Clearing the fields and applying gives an empty filter, and the lists load from their first
// pages.
void TFormChartings::ButtonFilterClearClick() {
    for (QLineEdit* e : {filterTitle_, filterHost_, filterFrom_, filterTo_}) {
        e->clear();
    }
    filterStatus_->setCurrentIndex(0);
    ButtonFilterClick();
}

// Anchors the current list at its newest rows, at offset 0.
void TFormChartings::ButtonFirstClick() {
    const int tab = CurrentTab();
    if (!IsListTab(tab) || loading_) {
        return;
    }
    PageState& p = pages_[tab];
    p.anchor = Anchor::First;
    p.anchorKey.clear();
    p.offset = 0;
    p.pageEnd = kListPageSize;
    LoadCurrentTab();
}

// Anchors the current list at its oldest rows; the offset is left for the load to set.
void TFormChartings::ButtonLastClick() {
    const int tab = CurrentTab();
    if (!IsListTab(tab) || loading_) {
        return;
    }
    PageState& p = pages_[tab];
    p.anchor = Anchor::Last;
    p.anchorKey.clear();
    LoadCurrentTab();
}

// The day is checked before the loading test, so a wrong day is refused even while a load runs.
void TFormChartings::ButtonJumpClick() {
    std::string day;
    if (!DayText(jumpDate_, day) || day.empty()) {
        refusal_.Begin("Please enter the day as yyyy-MM-dd.");
        return;
    }
    if (loading_) {
        return;
    }
    refusal_.End();
    // A jump from a chart or the report tab goes to the Access History; the tab change loads it
    // once, and the load below loads it again at the day.
    if (!IsListTab(CurrentTab())) {
        SetCurrentTab(kAccessHistory);
    }
    const int tab = CurrentTab();
    PageState& p = pages_[tab];
    p.anchor = Anchor::After;
    // The page is anchored just after the day's last key, so it begins with that day's newest
    // rows.
    p.anchorKey = DayEndKey(tab, day);
    jumpDay_ = day;
    LoadCurrentTab();
}

QString TFormChartings::PositionText() const { return position_->text(); }

// With offset 1000 and 1000 rows shown, the text covers rows 1001 to 2000 of the estimate.
void TFormChartings::ShowPosition() {
    const int tab = CurrentTab();
    if (!IsListTab(tab)) {
        position_->clear();
        return;
    }
    const PageState& p = pages_[tab];
    const long long shown = List(tab)->topLevelItemCount();
    position_->setText(Q(history::PositionText(p.offset + 1, p.offset + shown, p.estimate)));
}

} // namespace velmora
