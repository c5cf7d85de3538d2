#pragma once
// The "Report" tab of the history window: the availability of all services, one service or
// the services of a host over whole days, as a table and a bar chart of the availability per
// service, exportable as CSV, HTML and PDF. The report is computed on a thread of its own
// with a connection of its own, so the window (and the engine the console hosts) goes on
// while the database server works; a progress bar shows how far it is.
#include "HistoryExport.h"

#include "store/AvailabilityReport.h"

#include <QDate>
#include <QWidget>

#include <thread>
#include <vector>

class QChartView;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace velmora {

class TReportTab : public QWidget {
    Q_OBJECT

public:
    explicit TReportTab(QWidget* parent = nullptr);
    ~TReportTab() override; // waits for a report still being computed

    enum class Export { Csv, Html, Pdf };

    // Scope: 0 all services, 1 one service (id in `value`), 2 a host.
    void SetScope(int kind, const QString& value);
    void SetPeriod(const QDate& from, const QDate& to);
    // Starts the report; false (with the reason in the status text) when the input is wrong
    // or a report is being computed.
    bool Run();
    bool Running() const { return running_; }
    // Asks for a file and writes the report shown; false when there is nothing to write, no
    // file was chosen, or it could not be written (reported).
    bool ExportTo(Export kind);

    const std::vector<report::Figures>& Rows() const { return rows_; }
    QTableWidget* Table() const { return table_; }
    QChartView* Chart() const { return chart_; }
    QProgressBar* Progress() const { return progress_; }
    QString StatusText() const;

signals:
    // The report has been shown (or has failed, with the reason in the status text).
    void Finished();

private:
    void OnProgress(int done, int total);
    void OnDone(std::vector<report::Figures> rows, const QString& error);
    void ShowRows();
    history::ExportTable ExportTable() const;

    QComboBox* scope_ = nullptr;
    QLineEdit* scopeValue_ = nullptr;
    QDateEdit* from_ = nullptr;
    QDateEdit* to_ = nullptr;
    QPushButton* run_ = nullptr;
    QPushButton* export_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QTableWidget* table_ = nullptr;
    QChartView* chart_ = nullptr;
    std::thread worker_;
    bool running_ = false;
    std::vector<report::Figures> rows_;
    QString period_; // of the rows shown: "yyyy-MM-dd to yyyy-MM-dd"
};

} // namespace velmora
