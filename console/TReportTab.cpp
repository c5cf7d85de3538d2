/*
 * Computes and shows an availability report for a period and a scope of services. Run checks the
 * scope and dates, then starts one worker thread that opens its own database connection and calls
 * AvailabilityReport::Compute. Progress and the result come back to the GUI thread through queued
 * invokeMethod calls to OnProgress and OnDone. OnDone joins the thread and keeps the rows in
 * rows_, and ShowRows fills the table and a bar chart from them. running_ blocks a second run and
 * any export while the worker runs; ExportTo writes rows_ as CSV, HTML or PDF under a title built
 * from period_.
 */
#include "TReportTab.h"

#include "Dialogs.h"
#include "HistoryExport.h"

#include "foundation/InitSettings.h"
#include "store/ZUVOzedovUzivara.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPdfWriter>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTextDocument>
#include <QValueAxis>
#include <QVBoxLayout>

namespace velmora {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The label of a service's bar: its title, else its id.
QString BarLabel(const report::Figures& f) {
    // An untitled service with id 42 gets the label "#42".
    return f.title.empty() ? QString("#%1").arg(f.serviceId) : Q(f.title);
}

} // namespace

TReportTab::TReportTab(QWidget* parent) : QWidget(parent) {
    setObjectName("ReportTab");
    auto* layout = new QVBoxLayout(this);
    auto* controls = new QHBoxLayout();
    scope_ = new QComboBox(this);
    scope_->setObjectName("ReportScope");
    // Run reads the scope by these indices: 0 all services, 1 service id, 2 host.
    scope_->addItems({"All services", "Service id", "Host"});
    scopeValue_ = new QLineEdit(this);
    scopeValue_->setObjectName("ReportScopeValue");
    scopeValue_->setEnabled(false);
    scopeValue_->setMaximumWidth(200);
    connect(scope_, &QComboBox::currentIndexChanged, this, [this](int i) {
        scopeValue_->setEnabled(i != 0);
        scopeValue_->setPlaceholderText(i == 1 ? "id" : i == 2 ? "host" : "");
    });
    const QDate today = QDate::currentDate();
    // The period starts on the first of the current month: on the 17th, addDays(1 - 17) goes back
    // 16 days.
    from_ = new QDateEdit(today.addDays(1 - today.day()), this);
    from_->setObjectName("ReportFrom");
    to_ = new QDateEdit(today, this);
    to_->setObjectName("ReportTo");
    for (QDateEdit* d : {from_, to_}) {
        d->setDisplayFormat("yyyy-MM-dd");
        d->setCalendarPopup(true);
    }
    run_ = new QPushButton("Run", this);
    run_->setObjectName("ReportRun");
    export_ = new QPushButton("Export", this);
    export_->setObjectName("ReportExport");
    export_->setEnabled(false);
    auto* menu = new QMenu(this);
    for (const auto& [kind, text, name] : {std::tuple{Export::Csv, "Export to CSV", "ReportExportCsv"},
                                           std::tuple{Export::Html, "Export to HTML", "ReportExportHtml"},
                                           std::tuple{Export::Pdf, "Export to PDF", "ReportExportPdf"}}) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        // kind is copied into each lambda, so each action exports its own format.
        connect(a, &QAction::triggered, this, [this, k = kind] { ExportTo(k); });
    }
    export_->setMenu(menu);
    controls->addWidget(scope_);
    controls->addWidget(scopeValue_);
    controls->addWidget(new QLabel("From", this));
    controls->addWidget(from_);
    controls->addWidget(new QLabel("To", this));
    controls->addWidget(to_);
    controls->addWidget(run_);
    controls->addStretch(1);
    controls->addWidget(export_);
    layout->addLayout(controls);

    auto* split = new QSplitter(Qt::Vertical, this);
    // The table has one column per report caption; ShowRows fills the cells from
    // report::RowValues.
    table_ = new QTableWidget(0, static_cast<int>(report::Captions().size()), split);
    table_->setObjectName("ReportTable");
    QStringList captions;
    for (const std::string& c : report::Captions()) captions << Q(c);
    table_->setHorizontalHeaderLabels(captions);
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setAlternatingRowColors(true);
    table_->horizontalHeader()->setStretchLastSection(true);
    auto* chart = new QChart();
    chart->setTitle("Availability per service (%)");
    chart->legend()->hide();
    chart_ = new QChartView(chart, split);
    chart_->setObjectName("ReportChart");
    chart_->setRenderHint(QPainter::Antialiasing);
    split->addWidget(table_);
    split->addWidget(chart_);
    chart_->setMinimumHeight(200);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);

    auto* bottom = new QHBoxLayout();
    status_ = new QLabel(this);
    status_->setObjectName("ReportStatus");
    progress_ = new QProgressBar(this);
    progress_->setObjectName("ReportProgress");
    progress_->setMaximumWidth(200);
    progress_->hide();
    bottom->addWidget(status_, 1);
    bottom->addWidget(progress_);
    layout->addLayout(bottom);

    connect(run_, &QPushButton::clicked, this, [this] { Run(); });
}

// A std::thread destroyed while joinable terminates the program, and the worker still uses this
// object, so the destructor waits for it.
TReportTab::~TReportTab() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

void TReportTab::SetScope(int kind, const QString& value) {
    // Changing the index runs the currentIndexChanged handler, so the value field's enabled state
    // and placeholder follow.
    scope_->setCurrentIndex(kind);
    scopeValue_->setText(value);
}

void TReportTab::SetPeriod(const QDate& from, const QDate& to) {
    from_->setDate(from);
    to_->setDate(to);
}

QString TReportTab::StatusText() const { return status_->text(); }

bool TReportTab::Run() {
    // Returns false without a message while a report is running; every other refusal sets the
    // status text.
    if (running_) {
        return false;
    }
    ReportScope scope;
    const QString value = scopeValue_->text().trimmed();
    if (scope_->currentIndex() == 1) {
        bool ok = false;
        scope.kind = ReportScope::Kind::Service;
        scope.serviceId = value.toLongLong(&ok);
        // toLongLong fails on text such as "abc"; "0" and negative numbers parse but are refused
        // too.
        if (!ok || scope.serviceId < 1) {
            status_->setText("A service id is a positive number.");
            return false;
        }
    } else if (scope_->currentIndex() == 2) {
        scope.kind = ReportScope::Kind::Host;
        scope.host = value.toStdString();
        if (scope.host.empty()) {
            status_->setText("Enter the host of the services.");
            return false;
        }
    }
    const std::string from = from_->date().toString("yyyy-MM-dd").toStdString();
    const std::string to = to_->date().toString("yyyy-MM-dd").toStdString();
    // The zero-padded yyyy-MM-dd form makes text order match date order, so a plain string
    // comparison is enough.
    if (to < from) {
        status_->setText("The period ends before it starts.");
        return false;
    }
    // A finished thread must be joined before worker_ gets a new one, because assigning to a
    // joinable std::thread terminates the program.
    if (worker_.joinable()) {
        worker_.join();
    }
    running_ = true;
    run_->setEnabled(false);
    export_->setEnabled(false);
    progress_->setRange(0, 0); // busy until the first step is known
    progress_->show();
    status_->setText("Computing the report...");
    // period_ is kept for the status line in OnDone and for the export titles.
    period_ = Q(from + " to " + to);
    // The parameters, scope and dates are captured by value, so the thread never reads the
    // widgets.
    const ConnectionParams params = Database().Params();
    worker_ = std::thread([this, params, scope, from, to] {
        std::vector<report::Figures> rows;
        QString error;
        try {
            // A connection of this thread's own: the program's connection belongs to the
            // engine thread.
            ZUVOzedovUzivara db;
            db.SetOutageLog(false);
            db.Open(params);
            // This callback runs on the worker thread; the queued call makes OnProgress run on the
            // GUI thread, which owns the widgets.
            rows = AvailabilityReport::Compute(db, scope, from, to, [this](int done, int total) {
                QMetaObject::invokeMethod(this, [this, done, total] { OnProgress(done, total); },
                                          Qt::QueuedConnection);
            });
            // An empty result is reported as an error text; OnDone still runs and clears the
            // table.
            if (rows.empty()) {
                error = scope.kind == ReportScope::Kind::All ? "There are no services."
                                                             : "No service matches.";
            }
        } catch (const std::exception& e) {
            // An exception leaves rows empty, since rows is only assigned when Compute returns.
            error = QString("The report could not be computed: %1").arg(e.what());
        }
        // Posting OnDone is the thread's last act, so the join in OnDone waits at most for the
        // lambda to return.
        QMetaObject::invokeMethod(
            this, [this, rows = std::move(rows), error]() mutable { OnDone(std::move(rows), error); },
            Qt::QueuedConnection);
    });
    return true;
}

void TReportTab::OnProgress(int done, int total) {
    // A total of 0 would give the range 0..0, which is the busy mode, so the maximum is at least
    // 1.
    progress_->setRange(0, std::max(total, 1));
    progress_->setValue(done);
}

void TReportTab::OnDone(std::vector<report::Figures> rows, const QString& error) {
    // The worker posted this call as its last step, so the join returns promptly and frees worker_
    // for the next Run.
    if (worker_.joinable()) {
        worker_.join();
    }
    running_ = false;
    run_->setEnabled(true);
    progress_->hide();
    rows_ = std::move(rows);
    ShowRows();
    export_->setEnabled(!rows_.empty());
    // Without an error this reads like "12 services, <from> to <to>."; otherwise the error text
    // replaces it.
    status_->setText(error.isEmpty() ? QString("%1 services, %2.").arg(rows_.size()).arg(period_) : error);
    emit Finished();
}

void TReportTab::ShowRows() {
    table_->setRowCount(static_cast<int>(rows_.size()));
    for (size_t r = 0; r < rows_.size(); ++r) {
        const std::vector<std::string> values = report::RowValues(rows_[r]);
        for (size_t c = 0; c < values.size(); ++c) {
            auto* item = new QTableWidgetItem(Q(values[c]));
            // Column 1 stays left-aligned; every other column is right-aligned.
            if (c != 1) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            table_->setItem(static_cast<int>(r), static_cast<int>(c), item);
        }
    }
    table_->resizeColumnsToContents();

    // One bar per service that ran in the period.
    QChart* chart = chart_->chart();
    // removeAllSeries deletes the old series, but removeAxis only detaches an axis, so the axes
    // are deleted here.
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    auto* set = new QBarSet("Availability %");
    set->setColor(QColor(166, 202, 240));
    QStringList labels;
    for (const report::Figures& f : rows_) {
        // Services without a figure get no bar. availabilityMilli holds thousandths of a percent,
        // so 99950 is drawn as 99.95 on the 0 to 100 axis.
        if (f.availabilityMilli) {
            *set << static_cast<double>(*f.availabilityMilli) / 1000.0;
            labels << BarLabel(f);
        }
    }
    auto* series = new QBarSeries();
    series->append(set);
    // Value labels are shown only when there are 40 bars or fewer.
    series->setLabelsVisible(labels.size() <= 40);
    series->setLabelsFormat("@value");
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis();
    x->append(labels);
    auto* y = new QValueAxis();
    y->setRange(0, 100);
    y->setLabelFormat("%d");
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
}

history::ExportTable TReportTab::ExportTable() const {
    history::ExportTable t;
    t.captions = report::Captions();
    t.title = "Availability report " + period_.toStdString();
    for (size_t i = 0; i < rows_.size(); ++i) {
        // Each export row carries its position in rows_ as its index.
        t.rows.push_back({static_cast<int>(i), report::RowValues(rows_[i])});
    }
    return t;
}

bool TReportTab::ExportTo(Export kind) {
    // OnDone replaces rows_, so an export is refused until the running report finishes.
    if (rows_.empty() || running_) {
        return false;
    }
    static const struct {
        const char* word;
        const char* filter;
        const char* extension;
    } kinds[] = {{"csv", "CSV (*.csv)", ".csv"}, {"HTML", "HTML (*.html)", ".html"}, {"PDF", "PDF (*.pdf)", ".pdf"}};
    // kinds is indexed by the Export value, so its rows must follow the order of Export's
    // enumerators.
    const auto& k = kinds[static_cast<int>(kind)];
    const QString chosen =
        dialogs::SaveFileName(this, QString("Please select exporting %1 file path.").arg(k.word), k.filter,
                              Q(InitSettings().LogDir));
    if (chosen.isEmpty()) {
        return false;
    }
    // history::ExportFileName combines the chosen name with the kind's extension.
    const QString path = Q(history::ExportFileName(chosen.toStdString(), k.extension));
    bool ok = false;
    QString reason;
    if (kind == Export::Pdf) {
        // The old file is removed so that the size check below sees only what this writer
        // produced.
        QFile::remove(path);
        {
            // The HTML page laid out on landscape pages; the file is complete once the
            // writer is gone.
            QPdfWriter pdf(path);
            pdf.setTitle("Availability report " + period_);
            pdf.setPageOrientation(QPageLayout::Landscape);
            QTextDocument doc;
            doc.setHtml(Q(history::HtmlText(ExportTable())));
            doc.print(&pdf);
        }
        // Only a non-empty file counts as success; the writer gives no error string, hence the
        // fixed reason.
        ok = QFileInfo(path).size() > 0;
        reason = "nothing was written";
    } else {
        const history::ExportTable t = ExportTable();
        // The CSV file starts with the captions, so it reads on its own.
        const std::string text = kind == Export::Csv ? history::CsvLine(t.captions) + "\r\n" + history::CsvText(t)
                                                     : history::HtmlText(t);
        QFile file(path);
        // Success needs the open, a write of every byte and the flush; on any failure, errorString
        // gives the reason shown.
        ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
             file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
             file.flush();
        reason = file.errorString();
    }
    if (!ok) {
        dialogs::Error(this, QString("Cannot write file \"%1\": %2").arg(path, reason));
        return false;
    }
    status_->setText("Export data completed successfully.");
    return true;
}

} // namespace velmora
