#pragma once
// What a console form may ask of the main window that opened it. TFormMenu implements it;
// a form built without a main window (GUI tests) gets nullptr and skips these calls.
#include <QString>

namespace velmora {

class MonitorEngine;

class ConsoleHost {
public:
    virtual ~ConsoleHost() = default;
    // The console's engine (for test runs through its pool); may be nullptr before start.
    virtual MonitorEngine* Engine() = 0;
    // A form opened from the main window disables the main window's controls meanwhile.
    virtual void NestedFormOpened() = 0;
    virtual void NestedFormClosed() = 0;
    // Services were added, changed or deleted: refill the address tree and service list.
    virtual void ServicesChanged() = 0;
    // One service was added (the newest), changed or deleted: the address tree and that one
    // row change, and the other rows keep their marks.
    virtual void ServiceAdded() { ServicesChanged(); }
    virtual void ServiceUpdated(long long id) {
        (void)id;
        ServicesChanged();
    }
    virtual void ServiceDeleted(long long id) {
        (void)id;
        ServicesChanged();
    }
    // Contacts or groups changed: forms that list them refresh.
    virtual void ContactsChanged() = 0;
    // The alarm methods were saved: the engine reloads them.
    virtual void AlarmMethodsChanged() = 0;
    // Text in the main window's status bar.
    virtual void ShowStatus(const QString& text) = 0;
    // The text the main window's status bar shows now.
    virtual QString StatusText() const { return QString(); }
};

} // namespace velmora
