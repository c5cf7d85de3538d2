#pragma once
// "Acess / Error Log History & Charts": the access and error histories page by page, six
// bar charts computed from them, and the exports of what the window shows. It only reads
// the database. A load or save that fails is reported (ERR00501 / ERR00502) and the window
// stays open, so the engine the console hosts keeps running.
#include "ActionStatus.h"
#include "HistoryExport.h"
#include "HistoryPaging.h"

#include <QDialog>
#include <QStringList>
#include <functional>

#include <array>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLineEdit;
class QVBoxLayout;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTreeWidget;

class QChartView;

namespace velmora {

class ConsoleHost;
class DbResult;
class ZUVOzedovUzivara;

class TFormChartings : public QDialog {
    Q_OBJECT

public:
    explicit TFormChartings(ConsoleHost* host, QWidget* parent = nullptr);
    ~TFormChartings() override;

    void SetHost(ConsoleHost* host) { host_ = host; }

    // Loads the current tab; false when the load failed (already reported).
    bool LoadCurrentTab();
    void SetPrevious();
    void SetNext();

    // Button handlers.
    void TntButtonPreviousClick();
    void TntButtonNextClick();
    void TntButtonRefreshClick();
    void TntButtonCancelClick();
    // The first (newest) and the last (oldest) page of a list.
    void ButtonFirstClick();
    void ButtonLastClick();
    // Narrows both lists to the filter fields (title, host, status, days) and shows the
    // first page; Clear lifts it. The charts are not narrowed.
    void ButtonFilterClick();
    void ButtonFilterClearClick();
    // Shows the list from the newest row of the day in the jump field ("yyyy-MM-dd").
    void ButtonJumpClick();
    const history::HistoryFilter& Filter() const { return filter_; }
    // "rows 1,001–2,000 of about 1.2 million" for the list shown.
    QString PositionText() const;

    // The exports: `all` = every row of the current page, else the selected rows.
    void ExportList(history::ExportKind kind, bool all);
    void ExportChart();

    // What the window shows, for tests and screenshots.
    int CurrentTab() const;
    void SetCurrentTab(int tab);
    QTreeWidget* List(int tab) const;
    QChartView* Chart(int tab) const;
    // The labels and heights of the bars on a chart tab.
    QStringList ChartLabels(int tab) const;
    std::vector<long long> ChartValues(int tab) const;
    // The tooltip of a bar (its whole label and count); empty when there is no such bar.
    QString BarToolTip(int tab, int index) const;
    const history::PageState& Page(int tab) const { return pages_[tab]; }
    QString StatusText() const;
    // Whether a load runs now (off the window's thread; the page controls rest meanwhile).
    bool Loading() const { return loading_; }
    QPushButton* ExportButton() const { return exportButton_; }
    // The table an export of the list writes (the selection or every row).
    history::ExportTable ExportRows(int tab, bool all) const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void OnTabChanged(int tab);
    void LoadList(int tab);
    void LoadChart(int tab);
    void ShowListMenu(QTreeWidget* list, const QPoint& pos);
    void SortByColumn(QTreeWidget* list, int column);
    void SetStatus(const QString& text);
    QTreeWidget* MakeList(const QStringList& captions, const char* name);
    void BuildFilterBar(QVBoxLayout* layout);
    void ShowPosition();
    // Runs `work` with the window's own connection on a thread of its own while the event
    // loop goes on (a large history or a hung server never freezes the console).
    void OnHistoryConnection(const std::function<void(ZUVOzedovUzivara&)>& work);

    ConsoleHost* host_;
    QTabWidget* pages_widget_ = nullptr;
    std::array<QTreeWidget*, 2> lists_{};
    std::array<QChartView*, history::kTabCount> charts_{};
    std::array<QStringList, history::kTabCount> chartLabels_{};
    std::array<std::vector<long long>, history::kTabCount> chartValues_{};
    std::array<history::PageState, history::kTabCount> pages_{};
    QPushButton* previousButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QMenu* listMenu_ = nullptr;
    QMenu* exportAllMenu_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    std::array<int, 2> sortColumn_{{-1, -1}};
    std::array<bool, 2> sortAscending_{{false, false}};
    // The history's own connection (its waits are the long ones of a large history), used
    // only by one load at a time, on the load's thread.
    std::unique_ptr<ZUVOzedovUzivara> historyDb_;
    bool loading_ = false;
    history::HistoryFilter filter_;
    std::string jumpDay_; // the day of a jump asked for, read by the next list load
    QLineEdit* filterTitle_ = nullptr;
    QLineEdit* filterHost_ = nullptr;
    QComboBox* filterStatus_ = nullptr;
    QLineEdit* filterFrom_ = nullptr;
    QLineEdit* filterTo_ = nullptr;
    QLineEdit* jumpDate_ = nullptr;
    QPushButton* firstButton_ = nullptr;
    QPushButton* lastButton_ = nullptr;
    QLabel* position_ = nullptr;
    // A day refused as mistyped: its request goes once a filter or jump is entered right.
    ActionStatus refusal_{[this](const QString& t) { SetStatus(t); }, [this] { return StatusText(); }};
};

} // namespace velmora
