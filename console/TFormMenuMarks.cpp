// The main window's part of maintenance windows and acknowledgements: the row icons and
// tooltips, and the row menu's "Acknowledge...".
#include "Dialogs.h"
#include "ServiceMarks.h"
#include "TFormMenu.h"
#include "TFormMenuPictures.h"

#include "foundation/Clock.h"
#include "store/MaintenanceStore.h"
#include "store/ZUVOzedovUzivara.h"

#include <QInputDialog>
#include <QTreeWidget>

#include <map>

namespace velmora {

namespace {
constexpr int kIdColumn = 0;
constexpr int kTitleColumn = 1;
// The role of the Result cell that marks a failed row (set where the list draws results).
constexpr int kFailedRole = Qt::UserRole + 1;
// The kind of mark a row shows (ServiceMark::Kind as a number), for the tests.
constexpr int kMarkRole = Qt::UserRole + 2;

void ShowMark(QTreeWidgetItem* item, const ServiceMark& mark) {
    switch (mark.kind) {
    case ServiceMark::Kind::Maintenance:
        item->setIcon(kTitleColumn, pictures::InMaintenance());
        break;
    case ServiceMark::Kind::Acknowledged:
        item->setIcon(kTitleColumn, pictures::Acknowledged());
        break;
    case ServiceMark::Kind::None:
        // The failed / started / stopped image the row had before.
        item->setIcon(kTitleColumn, item->data(item->columnCount() - 1, kFailedRole).toBool() ? pictures::Failed()
                                    : item->data(kTitleColumn, Qt::UserRole).toBool()          ? pictures::Started()
                                                                                                : pictures::Stopped());
        break;
    }
    // Without a mark the tooltip is the whole title (the cell may show it elided).
    item->setToolTip(kTitleColumn, mark.toolTip.isEmpty() ? item->text(kTitleColumn) : mark.toolTip);
    item->setData(kTitleColumn, kMarkRole, static_cast<int>(mark.kind));
}
} // namespace

void TFormMenu::RefreshServiceMarks() {
    if (TntListViewService->topLevelItemCount() == 0) {
        return;
    }
    const std::string nowText = FormatDateTime(Now());
    std::vector<MaintenanceWindow> windows;
    struct State {
        std::string ip, ackBy, ackComment;
    };
    std::map<long long, State> states;
    try {
        windows = LoadMaintenanceWindows(db_, nowText);
        for (const DbRow& r : db_.Query("select id, ip, ack_by, ack_comment from service")) {
            states[r.GetInt("id")] = {r.Get("ip"), r.Get("ack_by"), r.Get("ack_comment")};
        }
    } catch (const std::exception&) {
        return; // unreadable now: the rows keep their marks until the next result
    }
    const LocalTime now = ToLocal(Now());
    for (int i = 0; i < TntListViewService->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = TntListViewService->topLevelItem(i);
        const auto it = states.find(item->text(kIdColumn).toLongLong());
        if (it == states.end()) {
            continue;
        }
        ShowMark(item, MarkOf(windows, it->first, it->second.ip, it->second.ackBy,
                              it->second.ackComment, now));
    }
}

void TFormMenu::ShowEngineMark(long long serviceId) {
    QTreeWidgetItem* item = FindServiceItem(serviceId);
    if (item == nullptr || engine_ == nullptr) {
        return;
    }
    const EngineCache& cache = engine_->Cache();
    ShowMark(item, MarkOf(engine_->Windows(), serviceId, cache.Column(serviceId, "ip"),
                          cache.Column(serviceId, "ack_by"), cache.Column(serviceId, "ack_comment"),
                          ToLocal(Now())));
}

void TFormMenu::MenuServiceAcknowledgeClick() {
    const long long id = CommandRowId();
    if (id == 0) {
        return;
    }
    try {
        const DbResult r = db_.Query("select service_status from service where id=" + std::to_string(id));
        if (r.empty()) {
            return;
        }
        if (r[0].Get("service_status") != "Failed") {
            dialogs::Warning(this, QStringLiteral("Service %1 is not failing; only a failing service can "
                                                  "be acknowledged.")
                                       .arg(id));
            return;
        }
        std::optional<QString> comment;
        if (askAckComment) {
            comment = askAckComment(id);
        } else {
            bool ok = false;
            const QString text = QInputDialog::getText(this, "Acknowledge",
                                                       "What is being done about the failure?",
                                                       QLineEdit::Normal, QString(), &ok);
            if (ok) {
                comment = text;
            }
        }
        if (!comment) {
            return; // canceled
        }
        const std::string text = comment->trimmed().left(255).toStdString();
        if (text.empty()) {
            dialogs::Warning(this, "Please enter a comment: the acknowledgement needs one.");
            return;
        }
        AcknowledgeService(db_, id, OperatorName(), text, FormatDateTime(Now()));
        if (engine_ != nullptr) {
            // The engine's copy follows at once, so the next result already holds the repeats.
            engine_->NoteAcknowledgement(id, OperatorName(), text);
        }
        RefreshServiceMarks();
    } catch (const std::exception& e) {
        dialogs::Error(this, QString::fromStdString(e.what()));
    }
}

} // namespace velmora
