/*
 * A dialog that lists the pollers in a table and refreshes it every kRefreshMs and on the Refresh
 * button. Refresh reads the rows through RunOffThread on the dialog's own connection, which is
 * created on first use. It then either shows the error in the status label or passes the rows to
 * Show, which rebuilds the table and counts the live pollers.
 */
#include "TFormPollers.h"

#include "OffThread.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace velmora {

TFormPollers::TFormPollers(ConnectionParams params, QWidget* parent)
    : QDialog(parent), params_(std::move(params)) {
    setObjectName("TFormPollers");
    setWindowTitle("Pollers");
    resize(640, 260);
    GridPollers = new QTableWidget(0, 5, this);
    GridPollers->setObjectName("GridPollers");
    GridPollers->setHorizontalHeaderLabels(
        {"Name", "Host", "Last heartbeat", "Alive", "Services"});
    GridPollers->verticalHeader()->setVisible(false);
    GridPollers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridPollers->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridPollers->horizontalHeader()->setStretchLastSection(true);
    LabelStatus = new QLabel(this);
    LabelStatus->setObjectName("LabelStatus");
    ButtonRefresh = new QPushButton("&Refresh", this);
    ButtonRefresh->setObjectName("ButtonRefresh");
    ButtonClose = new QPushButton("&Close", this);
    ButtonClose->setObjectName("ButtonClose");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(LabelStatus, 1);
    buttons->addWidget(ButtonRefresh);
    buttons->addWidget(ButtonClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GridPollers);
    layout->addLayout(buttons);
    connect(ButtonRefresh, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
    // The constructor does no read of its own; the first rows come from the first tick or from a
    // Refresh call.
    TimerRefresh.setInterval(kRefreshMs);
    connect(&TimerRefresh, &QTimer::timeout, this, [this] { Refresh(); });
    TimerRefresh.start();
}

TFormPollers::~TFormPollers() = default;

void TFormPollers::Refresh() {
    // Skips a refresh that starts while another is under way, such as a timer tick during a slow
    // read; the disabled button shows that a read is running.
    if (reading_) {
        return; // the last read is still waiting for the server
    }
    reading_ = true;
    ButtonRefresh->setEnabled(false);
    // The connection is made once and kept for later refreshes; inside the work it is opened only
    // when IsOpen reports it closed.
    if (!db_) {
        db_ = std::make_unique<ZUVOzedovUzivara>();
    }
    ZUVOzedovUzivara& db = *db_;
    // params is copied so the work reads a local value. rows and error are filled by the lambda
    // through its reference capture and are read only after RunOffThread returns.
    const ConnectionParams params = params_;
    std::vector<PollerRow> rows;
    std::string error;
    RunOffThread([&] {
        try {
            if (!db.IsOpen()) {
                db.Open(params);
            }
            rows = PollerTable::List(db);
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    // Reset before the result is handled, so a failed read still allows the next refresh.
    reading_ = false;
    ButtonRefresh->setEnabled(true);
    if (!error.empty()) {
        LabelStatus->setText(QString::fromStdString("The pollers cannot be read: " + error));
        return;
    }
    Show(rows);
}

void TFormPollers::Show(const std::vector<PollerRow>& rows) {
    // Setting the row count first drops the rows of a longer previous list; every cell is then
    // replaced with a new item.
    GridPollers->setRowCount(static_cast<int>(rows.size()));
    int alive = 0;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const PollerRow& p = rows[static_cast<size_t>(i)];
        const QString cells[] = {QString::fromStdString(p.name), QString::fromStdString(p.host),
                                 QString::fromStdString(p.heartbeatAt), p.alive ? "yes" : "no",
                                 QString::number(p.services)};
        for (int c = 0; c < 5; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // Column 4 holds the service count, right-aligned like a number.
            if (c == 4) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            GridPollers->setItem(i, c, item);
        }
        alive += p.alive ? 1 : 0;
    }
    GridPollers->resizeColumnsToContents();
    // For example, 3 live rows out of 5 give "3 of 5 alive".
    LabelStatus->setText(QString("%1 of %2 alive").arg(alive).arg(rows.size()));
}

} // namespace velmora
