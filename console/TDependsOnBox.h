#pragma once
// "Depends on": the services a service depends on, chosen by ticking them in a list of every
// other service. The wizard and the update form put it on their service page.
#include <QGroupBox>

#include <vector>

class QListWidget;

namespace velmora {

class TDependsOnBox : public QGroupBox {
    Q_OBJECT

public:
    explicit TDependsOnBox(QWidget* parent);

    // Every service but `self` (0 for a new service), none ticked. Throws DatabaseError.
    void Reload(long long self);
    // Ticks the listed services, unticks the others.
    void SetParents(const std::vector<long long>& ids);
    // The ticked services in list order.
    std::vector<long long> Parents() const;
    QListWidget* List() const { return list_; }

signals:
    void Edited();

private:
    QListWidget* list_ = nullptr;
};

} // namespace velmora
