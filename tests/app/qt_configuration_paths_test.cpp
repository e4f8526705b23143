// The configuration dialog in the desktop server's own wiring: opened by start-up when the
// configuration is incomplete, and by the main window's Configura command.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <vector>
#include <filesystem>
#include <functional>
#include <string>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/qt_event_pump.h"
#include "app/qt_main_window.h"
#include "app/server_wiring.h"
#include "core/main_window.h"
#include "core/startup.h"
#include "platform/operator_ui.h"
#include "support/temp_dir.h"
#include "ui/config/qt_configura_dialog.h"
#include "ui/qt_test_app.h"

namespace q2 {
namespace {

// Start-up does not wait for a splash that is not on a screen.
class HiddenSplash : public SplashView {
public:
    void show(const std::string&) override {}
    void close() override {}
    bool visible() const override { return false; }
};

// Answers every box with its first button and keeps the call sites' ids.
class AnsweringOperator : public OperatorUi {
public:
    std::vector<std::string> ids;
    int messageBox(const MessageBoxRequest& request) override {
        ids.push_back(request.id);
        switch (request.buttons) {
            case Buttons::YesNo:
            case Buttons::YesNoCancel: return IDYES;
            case Buttons::AbortRetryIgnore: return IDABORT;
            default: return IDOK;
        }
    }
    void beep() override {}
    int count(const std::string& id) const { return static_cast<int>(std::count(ids.begin(), ids.end(), id)); }
};

// What the operator does in the configuration dialog once it waits for an answer.
using Operatore = std::function<void(config_ui::QtConfiguraDialog&)>;

class ConfigurationPaths : public ::testing::Test {
protected:
    ConfigurationPaths() {
        std::filesystem::create_directories(dir.file("prog"));
        std::filesystem::create_directories(dir.file("exchange"));
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        dir.write("prog/QUILMERA2.INI", "[CONFIG]\r\nINTERVAL=50\r\n");
        wiring = std::make_unique<ServerWiring>(dir.file("prog"), pump, ui);
        dialog = makeQtConfigDialog(wiring->ctx(), wiring->comm1(), nullptr);
        wiring->attach({view, *dialog, splash, nullptr});
        view.attach(wiring->stato());
        risponditore.setInterval(10);
        QObject::connect(&risponditore, &QTimer::timeout, [this] {
            auto* d = test::activeModal<config_ui::QtConfiguraDialog>();
            if (!d || d->property("risposto").toBool()) return;
            d->setProperty("risposto", true);
            ++dialoghiAperti;
            // A dialog nobody expected is cancelled, so that the test ends.
            const Operatore o = operatori.empty() ? annulla() : operatori.front();
            if (!operatori.empty()) operatori.pop_front();
            o(*d);
        });
        risponditore.start();
    }
    ~ConfigurationPaths() override {
        risponditore.stop();
        wiring.reset();
        unsetenv("XDG_CONFIG_HOME");
    }

    void storeConfiguration(const std::string& model, int id) {
        std::filesystem::create_directories(dir.file("config/QUILMERA2"));
        dir.write("config/QUILMERA2/settings.ini", "[CONFIG]\r\nMODEL=" + model + "\r\nCOMPORT=0\r\nID=" +
                                                       std::to_string(id) + "\r\nPATH=" + dir.file("exchange") +
                                                       "\r\nLOG=Y\r\n");
    }
    std::string setting(const std::string& key) {
        return wiring->ctx().settings.getSetting("QUILMERA2", "CONFIG", key, "<assente>");
    }
    int logCount(const std::string& text) {
        const std::string log = dir.read("prog/QUILMERA2.LOG");
        int n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    // The operator's answers, one per dialog that opens.
    static Operatore sceglie(const char* modello, std::string path, int id = -1) {
        return [modello, path, id](config_ui::QtConfiguraDialog& d) {
            auto* modelli = d.findChild<QComboBox*>("lstModelli");
            modelli->setCurrentIndex(modelli->findText(QString::fromUtf8(modello)));
            if (!path.empty()) d.findChild<QLineEdit*>("txPathScontino")->setText(QString::fromStdString(path));
            if (id >= 0) d.findChild<QComboBox*>("lstID")->setCurrentIndex(id);
            d.findChild<QPushButton*>("cmdOK")->click();
        };
    }
    static Operatore annulla() {
        return [](config_ui::QtConfiguraDialog& d) { d.findChild<QPushButton*>("cmdAnnulla")->click(); };
    }

    QApplication& app = test::qtApp();
    test::TempDir dir;
    QtEventPump pump;
    AnsweringOperator ui;
    QtMainWindow view{false};
    HiddenSplash splash;
    std::unique_ptr<ServerWiring> wiring;
    std::unique_ptr<ConfigDialog> dialog;
    QTimer risponditore;
    std::deque<Operatore> operatori;
    int dialoghiAperti = 0;
};

TEST_F(ConfigurationPaths, AtStartUpOkStartsTheServerWithTheNewSettings) {
    operatori = {sceglie("Video (test)", dir.file("exchange"), 4)};
    ASSERT_TRUE(wiring->start());
    EXPECT_EQ(dialoghiAperti, 1);
    EXPECT_EQ(setting("MODEL"), "0");
    EXPECT_EQ(setting("ID"), "4");
    EXPECT_EQ(wiring->ctx().FileScontrino, dir.file("exchange") + "/SCONTR4.TXT");
    EXPECT_TRUE(view.timerActive());
    EXPECT_FALSE(view.quitRequested());
    EXPECT_EQ(logCount("mod. registratore:  0"), 1);
}

TEST_F(ConfigurationPaths, AtStartUpAnnullaEndsTheProgram) {
    operatori = {annulla()};
    EXPECT_FALSE(wiring->start());
    EXPECT_EQ(wiring->exitCode(), Avvio::kConfigurazioneAnnullata);
    EXPECT_EQ(dialoghiAperti, 1);
    EXPECT_EQ(setting("MODEL"), "<assente>");
}

// The desktop server offers the dialog when the register cannot be opened: the stored model
// goes back to "not configured" and the operator chooses again (here: cancels).
TEST_F(ConfigurationPaths, ARegisterThatCannotBeOpenedAtStartUpResetsTheModelAndOpensTheDialog) {
    std::filesystem::create_directories(dir.file("config/QUILMERA2"));
    dir.write("config/QUILMERA2/settings.ini", "[CONFIG]\r\nMODEL=46\r\nCOMPORT=3\r\nID=1\r\nPATH=" +
                                                   dir.file("exchange") + "\r\nLOG=Y\r\n");
    dir.write("prog/QUILMERA2.INI",
              "[CONFIG]\r\nINTERVAL=50\r\n[PORTS]\r\nCOM3=" + dir.file("ttyUSB-assente") + "\r\n");
    operatori = {annulla()};
    EXPECT_FALSE(wiring->start());
    EXPECT_EQ(wiring->exitCode(), Avvio::kConfigurazioneAnnullata);
    EXPECT_EQ(dialoghiAperti, 1);
    EXPECT_EQ(setting("MODEL"), "-1");
    EXPECT_EQ(logCount("Registratore non raggiungibile"), 0);
}

TEST_F(ConfigurationPaths, ConfiguraOkRunsStartUpAgainWithTheNewSettings) {
    storeConfiguration("0", 1);
    ASSERT_TRUE(wiring->start());
    ASSERT_EQ(dialoghiAperti, 0);
    operatori = {sceglie("Video (test)", "", 2)};
    view.mnFile().findChild<QAction*>("mnConfig")->trigger();
    EXPECT_EQ(dialoghiAperti, 1);
    EXPECT_EQ(setting("ID"), "2");
    EXPECT_EQ(wiring->ctx().FileScontrino, dir.file("exchange") + "/SCONTR2.TXT");
    EXPECT_EQ(logCount("Apertura programma"), 2) << "start-up ran again";
    EXPECT_TRUE(view.timerActive());
    EXPECT_FALSE(view.quitRequested());
}

// Disabled until the Configura command stops as soon as the start-up it ran again has
// ended the program: today it still hands the model over (a "Registratore non supportato"
// box for a model without a driver), opens the dialog a third time, and only then ends.
TEST_F(ConfigurationPaths, AnnullaInTheStartUpThatConfiguraRunsAgainEndsTheProgramAtOnce) {
    storeConfiguration("0", 1);
    ASSERT_TRUE(wiring->start());
    // A network register saved without its address: the start-up run again finds the
    // configuration incomplete and opens the dialog once more.
    operatori = {sceglie("RCH PRINTF LAN", ""), annulla()};
    view.mnFile().findChild<QAction*>("mnConfig")->trigger();
    EXPECT_EQ(dialoghiAperti, 2);
    EXPECT_TRUE(view.quitRequested());
    EXPECT_EQ(view.exitCode(), Avvio::kConfigurazioneAnnullata);
    EXPECT_EQ(ui.count("facade.unsupported-model"), 0) << "nothing more runs after the cancelled start-up";
    EXPECT_FALSE(view.timerActive());
}

}  // namespace
}  // namespace q2
