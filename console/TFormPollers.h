#pragma once
// "Pollers": the pollers that share this database (name, host, last heartbeat, alive,
// services run in the last minute), read again every 10 s and on "Refresh". The rows are
// read on a connection of the window's own, off the GUI thread, so a slow server never
// freezes the console.
#include "store/PollerTable.h"
#include "store/ZUVOzedovUzivara.h"

#include <QDialog>
#include <QTimer>

#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace velmora {

class TFormPollers : public QDialog {
    Q_OBJECT

public:
    // `params`: the server the console works with.
    explicit TFormPollers(ConnectionParams params, QWidget* parent = nullptr);
    ~TFormPollers() override;

    static constexpr int kRefreshMs = 10000;

    // Reads the rows and shows them; a failure is shown below the table.
    void Refresh();
    // Shows rows as read.
    void Show(const std::vector<PollerRow>& rows);

    QTableWidget* GridPollers = nullptr;
    QPushButton* ButtonRefresh = nullptr;
    QPushButton* ButtonClose = nullptr;
    QLabel* LabelStatus = nullptr;
    QTimer TimerRefresh;

private:
    ConnectionParams params_;
    std::unique_ptr<ZUVOzedovUzivara> db_;
    bool reading_ = false;
};

} // namespace velmora
