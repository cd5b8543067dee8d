// The Settings page's "Start Vocarra when I log in" switch, under a temporary
// XDG_CONFIG_HOME: it shows whether the autostart entry is there and writes or removes it.
#include <QMainWindow>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "core/platform/system.h"
#include "tests/support/env_value.h"
#include "tests/ui/app_fixture.h"
#include "ui/switch.h"

namespace vocarra::test {
namespace {

namespace fs = std::filesystem;

class AutostartSwitchTest : public AppTest {
  protected:
    fs::path entry() const { return config / "autostart" / "app.vocarra.Vocarra.desktop"; }
    Switch* switch_of(App& a) { return a.main_window()->findChild<Switch*>("autostart_var"); }

    fs::path config = dir.path() / "config";
    EnvValue xdg{"XDG_CONFIG_HOME", config.string()};
};

TEST_F(AutostartSwitchTest, SitsBelowTheTwoOptionsWithTheirLook) {
    App& a = make_app();
    Switch* s = switch_of(a);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->text(), "Start Vocarra when I log in");
    EXPECT_EQ(s->parentWidget(), widget<Switch>("minimized_var")->parentWidget());
    click("nav_settings");
    a.main_window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a.main_window()));
    EXPECT_GT(s->geometry().top(), widget<Switch>("minimized_var")->geometry().bottom());
    EXPECT_EQ(s->geometry().left(), widget<Switch>("minimized_var")->geometry().left());
    EXPECT_EQ(s->font(), widget<Switch>("minimized_var")->font());
    EXPECT_EQ(s->styleSheet(), widget<Switch>("minimized_var")->styleSheet());
}

TEST_F(AutostartSwitchTest, ShowsWhetherTheEntryIsThere) {
    write_settings({{"start_minimized", true}});  // another switch: no bearing on this one
    EXPECT_FALSE(switch_of(make_app())->isChecked());
    app.reset();
    fs::create_directories(entry().parent_path());
    std::ofstream(entry()) << "[Desktop Entry]\nType=Application\nExec=vocarra\n";
    EXPECT_TRUE(switch_of(make_app())->isChecked());
}

TEST_F(AutostartSwitchTest, WritesAndRemovesTheEntryAtOnceAndLeavesTheSettingsFileAlone) {
    write_settings({});
    const std::string settings_before = read_file(paths().SETTINGS_FILE);
    App& a = make_app();
    switch_of(a)->click();
    ASSERT_TRUE(fs::exists(entry()));
    EXPECT_NE(read_file(entry()).find("Exec=\"" + executable_path().string() + "\" --hidden\n"),
              std::string::npos)
        << read_file(entry());
    EXPECT_EQ(read_file(paths().SETTINGS_FILE), settings_before);
    switch_of(a)->click();
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_EQ(read_file(paths().SETTINGS_FILE), settings_before);
    EXPECT_TRUE(dialogs->errors.empty());
}

TEST_F(AutostartSwitchTest, AnEntryThatCannotBeWrittenIsSaidAndTheSwitchStaysOff) {
    fs::create_directories(config);
    std::ofstream(config / "autostart") << "a file where the folder belongs";
    App& a = make_app();
    switch_of(a)->click();
    ASSERT_EQ(dialogs->errors.size(), 1u);
    EXPECT_NE(dialogs->errors[0].find((config / "autostart").string()), std::string::npos)
        << dialogs->errors[0];
    EXPECT_FALSE(switch_of(a)->isChecked());
}

}  // namespace
}  // namespace vocarra::test
