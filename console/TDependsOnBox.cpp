/*
 * A group box with one checkable item per other service. Reload fills it from the service table,
 * SetParents ticks stored ids, and Parents reads the ticked ids back, with each id carried in its
 * item's Qt::UserRole data. Ticks made by the user emit Edited, while Reload and SetParents block
 * the list's signals, so filling the form raises none. SetParents only ticks items already listed,
 * so it has to come after Reload.
 */
#include "console/TDependsOnBox.h"

#include "store/ZUVOzedovUzivara.h"

#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

TDependsOnBox::TDependsOnBox(QWidget* parent) : QGroupBox("Depends on", parent) {
    setObjectName("GroupDependsOn");
    list_ = new QListWidget(this);
    list_->setObjectName("ListDependsOn");
    list_->setToolTip("While a service ticked here fails, this service's failures raise no alarm.");
    list_->setMaximumHeight(110);
    auto* v = new QVBoxLayout(this);
    v->addWidget(list_);
    connect(list_, &QListWidget::itemChanged, this, [this] { emit Edited(); });
}

void TDependsOnBox::Reload(long long self) {
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (const DbRow& r : Database().Query(
             "select id,title,service,ip from service order by ip,service,id")) {
        const long long id = r.GetInt("id");
        if (id == self) {
            continue;
        }
        auto* item = new QListWidgetItem(
            QString::fromStdString(r.Get("id") + "  " + r.Get("service") + "  " + r.Get("ip") +
                                   (r.Get("title").empty() ? "" : "  (" + r.Get("title") + ")")),
            list_);
        item->setData(Qt::UserRole, id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

// Ids with no item in the list are ignored.
void TDependsOnBox::SetParents(const std::vector<long long>& ids) {
    const QSignalBlocker quiet(list_);
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        const long long id = item->data(Qt::UserRole).toLongLong();
        item->setCheckState(std::find(ids.begin(), ids.end(), id) != ids.end() ? Qt::Checked
                                                                                : Qt::Unchecked);
    }
}

std::vector<long long> TDependsOnBox::Parents() const {
    std::vector<long long> out;
    for (int i = 0; i < list_->count(); ++i) {
        if (list_->item(i)->checkState() == Qt::Checked) {
            out.push_back(list_->item(i)->data(Qt::UserRole).toLongLong());
        }
    }
    return out;
}

} // namespace velmora
