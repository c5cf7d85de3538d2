#pragma once
// "Login Database": shown by the main window's engine start when neither database
// connection succeeded at start. "Connect" stores the fields in the settings and tries
// again; on success the engine start is armed again (no restart). "Cancel" ends the console.
#include <QDialog>
#include <functional>
#include <string>

class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace velmora {

class TFormMenu;

// The status texts while connecting and after Cancel ended an attempt.
inline constexpr const char* kConnecting = "Connecting to the database server...";
inline constexpr const char* kConnectCanceled =
    "Connecting was canceled; please check the parameters and connect again.";
class ZUVOzedovUzivara;

class TFormLoginDB : public QDialog {
    Q_OBJECT

public:
    TFormLoginDB(ZUVOzedovUzivara& db, TFormMenu* menu, QWidget* parent = nullptr);

    void TntButtonConnectClick();
    void TntButtonCancelClick();
    QString StatusText() const;

    // What "Cancel" does; by default the console ends.
    std::function<void()> onCancel;
    // The wait before a new database is created (1000 ms; tests shorten it).
    int createWaitMs = 1000;

    QGroupBox* GroupBoxDatabase = nullptr;
    QLineEdit* EditHost = nullptr;
    QLineEdit* EditPort = nullptr;
    QLineEdit* EditUsername = nullptr;
    QLineEdit* EditPassword = nullptr;
    QPushButton* TntButtonConnect = nullptr;
    QPushButton* TntButtonCancel = nullptr;
    QStatusBar* StatusBar = nullptr;
    // Moves while a connect is under way.
    QProgressBar* busy_ = nullptr;

    // Whether a connect is under way (Connect rests, Cancel ends the attempt).
    bool Connecting() const { return connecting_; }

protected:
    void hideEvent(QHideEvent* event) override;
    void reject() override;

private:
    void Connected();
    void SetBusy(bool busy);
    // The first contact (on its thread) has ended: the server answered or not.
    void ProbeFinished(bool reached, const std::string& error);
    // With the server answering: connect the console's database (creating it when missing).
    void ConnectReachedServer();
    bool connecting_ = false;
    int attempt_ = 0;
    ZUVOzedovUzivara& db_;
    TFormMenu* menu_;
};

} // namespace velmora
