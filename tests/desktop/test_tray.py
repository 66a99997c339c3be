# SPDX-License-Identifier: MIT
"""The hidden start ("-m") and the tray under a real X server: with a tray
host the window waits in the tray and a click on the icon brings it back;
minimising hides it there again. Without a tray host the window stays
reachable."""
import os
import struct
import sys
import unittest

from desktop import Program, XSession, require, wait_for

EXE = os.path.abspath(os.environ.get("WB_PROGRAM") or sys.argv.pop(1))
SKIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "skin")
# Where the skinned frame draws its caption buttons: from the right edge,
# close, maximise, minimise, each a quarter of the button strip wide.
BUTTON_TOP, BUTTON_RIGHT_GAP = 4, 3


def skin_minimise_button(geometry):
    """The centre of the skinned frame's minimise button on the screen."""
    with open(os.path.join(SKIN, "caption_buttons.png"), "rb") as f:
        width, height = struct.unpack(">II", f.read(24)[16:24])
    x, y, w, _ = geometry
    button = width // 4
    return x + w - 3 * button - BUTTON_RIGHT_GAP + button // 2, y + BUTTON_TOP + height // 2


class DesktopCase(unittest.TestCase):
    wm = True
    tray = True
    strut = False

    def setUp(self):
        self.session = XSession(wm=self.wm, tray=self.tray, strut=self.strut)
        self.addCleanup(self.session.stop)
        self.program = Program(EXE)
        self.addCleanup(self.program.cleanup)

    def visible_main_window(self):
        return wait_for("a visible main window", lambda: self.session.search(visible=True))[0]

    def assert_no_visible_main_window(self):
        for window in self.session.search():
            self.assertNotEqual(self.session.map_state(window), "IsViewable")
        self.assertEqual(self.session.search(visible=True), [])


class WithTrayHost(DesktopCase):
    def test_hidden_start_waits_in_the_tray_and_a_click_restores(self):
        self.program.start(self.session, "-m")
        icons = wait_for("the program's tray icon", self.session.tray_icons)
        self.assertEqual(len(icons), 1)
        self.assert_no_visible_main_window()

        self.session.click_tray_icon()
        window = self.visible_main_window()
        self.assertEqual(self.session.map_state(window), "IsViewable")
        wait_for("the normal state", lambda: self.session.wm_state(window) == "Normal")

    def test_minimising_hides_to_the_tray_and_a_click_restores(self):
        self.program.start(self.session)
        window = self.visible_main_window()
        wait_for("the program's tray icon", self.session.tray_icons)

        for how in ("window manager", "skin button"):
            with self.subTest(minimised_by=how):
                if how == "window manager":
                    self.session.x("xdotool", "windowminimize", str(window), check=True)
                else:
                    self.session.click(*skin_minimise_button(self.session.geometry(window)))
                wait_for("the window to leave the screen", lambda: self.session.search(visible=True) == [])
                self.assertNotEqual(self.session.map_state(window), "IsViewable")
                self.assertEqual(len(self.session.tray_icons()), 1)

                self.session.click_tray_icon()
                self.assertEqual(self.visible_main_window(), window)
                wait_for("the normal state", lambda: self.session.wm_state(window) == "Normal")

        self.assertEqual(self.program.stop(), 0)


class TrayMenu(DesktopCase):
    """The icon's context menu as a user works it: a right click opens it,
    the keys pick an entry. The panel keeps its strip, as a desktop's panel
    does, so the shown window never covers the icon."""
    strut = True

    def open_menu(self):
        # Right after a window is mapped, fvwm has been seen to swallow the
        # next click; a user clicks again.
        for _ in range(3):
            self.session.click_tray_icon(button=3)
            try:
                return wait_for("the tray menu", self.session.popups, timeout=3)
            except AssertionError:
                pass
        self.fail("a right click on the tray icon opens no menu")

    def pick(self, *keys):
        self.session.x("xdotool", "key", *keys, check=True)
        wait_for("the tray menu to close", lambda: not self.session.popups())

    def test_menu_shows_and_hides_the_window_starts_stops_and_exits_through_the_question(self):
        self.program.start(self.session, "-m")
        wait_for("the program's tray icon", self.session.tray_icons)
        self.assert_no_visible_main_window()

        self.open_menu()
        self.pick("Down", "Return")  # 显示主窗口
        window = self.visible_main_window()

        self.open_menu()
        self.pick("Down", "Return")  # 隐藏主窗口
        wait_for("the window to leave the screen", lambda: self.session.search(visible=True) == [])

        self.open_menu()
        self.pick("Down", "Down", "Return")  # 启动(U)
        port = self.program.wait_listening()
        self.assertGreater(port, 0)

        self.open_menu()
        self.pick("Down", "Down", "Return")  # 停止(D)
        wait_for("the stop line", lambda: any("HTTP 侦听停止" in line for line in self.program.log_lines()))

        self.open_menu()
        self.pick("Up", "Return")  # 退出: the window comes back and asks
        question = wait_for("the close question", lambda: self.session.search(name="^确认$", visible=True))[0]
        self.assertEqual(self.visible_main_window(), window)
        self.session.x("xdotool", "windowfocus", "--sync", str(question), check=True)
        self.session.x("xdotool", "key", "Return", check=True)
        self.assertEqual(self.program.proc.wait(timeout=15), 0)


class WithoutTrayHost(DesktopCase):
    tray = False

    def test_hidden_start_leaves_an_iconic_window_that_can_be_activated(self):
        self.program.start(self.session, "-m")
        window = wait_for("the main window", lambda: [w for w in self.session.search()
                                                      if self.session.wm_state(w) == "Iconic"])[0]
        self.assertEqual(self.session.search(visible=True), [])

        self.session.x("xdotool", "windowactivate", "--sync", str(window))
        self.assertEqual(self.visible_main_window(), window)
        wait_for("the normal state", lambda: self.session.wm_state(window) == "Normal")
        self.assertEqual(self.program.stop(), 0)


class WithoutWindowManager(DesktopCase):
    wm = False
    tray = False

    def test_hidden_start_without_tray_keeps_the_window_on_screen(self):
        # Nothing could iconify the window or bring it back from there.
        self.program.start(self.session, "-m")
        window = self.visible_main_window()
        self.assertEqual(self.session.map_state(window), "IsViewable")
        self.assertEqual(self.program.stop(), 0)


if __name__ == "__main__":
    require("Xvfb", "xdotool", "xwininfo", "xprop", "trayer", "fvwm", "timeout")
    unittest.main(verbosity=2)
