// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Menus on the menu bar, the keyboard and mouse hooks (an application-wide event
// filter), the standard dialogs and sounds.

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>
#include <istream>
#include <map>
#include <mutex>
#include <ostream>

#include "foundation/definite_doubly_linked_lists.h"
#include "foundation/log.h"
#include "foundation/os_process.h"
#include "ui/gui_private.h"

namespace Gui {

// ---- Stored window metrics ---------------------------------------------------------

void Write_Binary(std::ostream& stream, const Window_Metrics& value) {
  // The order of the four fields is the stored format: Read_Binary takes them back in this same
  // order, so a change here needs the same change there.
  Binary::Write(stream, value.X_Position);
  Binary::Write(stream, value.Y_Position);
  Binary::Write(stream, value.Width);
  Binary::Write(stream, value.Height);
}

// The fields are read into a local record first, so a failing read or a refused size leaves the
// caller's value as it was.
void Read_Binary(std::istream& stream, Window_Metrics& value) {
  Window_Metrics read;
  Binary::Read(stream, read.X_Position);
  Binary::Read(stream, read.Y_Position);
  Binary::Read(stream, read.Width);
  Binary::Read(stream, read.Height);
  // Zero passes as a size, and positions may be negative; only a width or height below zero is
  // refused.
  if (read.Width < 0 || read.Height < 0) throw Constraint_Error("negative window size");
  value = read;
}

namespace {

// ---- Menus -----------------------------------------------------------------------------

struct Menus {
  std::vector<Menu> top_menus;  // the menu bar's menus in their order
};

// The record is made on first use and never deleted, so it stays usable while other static objects
// are destroyed at exit.
Menus& The_Menus() {
  static Menus* the_menus = new Menus;
  return *the_menus;
}

// Null when there is no main window or it is not a QMainWindow. For a QMainWindow without a menu
// bar, menuBar() makes an empty one, so the callers need not create it.
QMenuBar* Menu_Bar() {
  auto* window = dynamic_cast<QMainWindow*>(Private::Main_Window());
  return window != nullptr ? window->menuBar() : nullptr;
}

// Runs from the action's triggered signal. Qt has by then already toggled a checkable action, so
// each kind of menu decides whether that toggle stands. The kind is the menu's, not the item's: an
// item may have been added while the menu was of another kind.
void Click_On(const std::shared_ptr<Menu_Item_Information>& item) {
  const Menu menu = item->The_Parent_Menu.lock();
  if (!menu) return;
  QAction* action = item->The_Handle;
  switch (menu->The_Kind) {
    case Menu_Information::Kind::Checked:
      break;  // the item's check mark has been toggled
    case Menu_Information::Kind::Radio:
      // An item added before the menu became a radio menu is in no exclusive group, so a click
      // could have switched its mark off; this puts it back on.
      if (action != nullptr) action->setChecked(true);
      menu->Radio_Item = item;
      break;
    case Menu_Information::Kind::Plain:
      // A checkable item of a menu that has become plain keeps its mark.
      if (action != nullptr && action->isCheckable()) action->setChecked(!action->isChecked());
      break;
  }
  if (menu->The_Callback) Execute(menu->The_Callback, item->The_Information);
}

// Makes the item's record on the calling thread, then links it into the menu on the window thread.
// When Send refuses the work, the record still exists but has no action and is not among the
// menu's items. Kind and callback are stored per menu, so the item added last sets both for the
// items before it too.
void New_Item(const std::string& the_text, const Menu& to_menu, const Click_Routine& the_menu_handler,
              Information the_information, Menu_Information::Kind the_kind,
              std::shared_ptr<Menu_Item_Information>& record) {
  record = std::make_shared<Menu_Item_Information>();
  record->The_Information = the_information;
  record->The_Id = Private::Next_Menu_Item_Id();
  record->The_Parent_Menu = to_menu;
  const QString text = Private::Wide_Of(the_text);
  const auto& item = record;
  Private::Send([&] {
    if (!to_menu) return;
    to_menu->Items.push_back(item);
    to_menu->The_Kind = the_kind;
    to_menu->The_Callback = the_menu_handler;
    // A menu made while there was no menu bar has no Qt menu; its items are still recorded, only
    // without an action to show or click.
    if (!to_menu->The_Handle) return;
    QAction* action = to_menu->The_Handle->addAction(text);
    item->The_Handle = action;
    if (the_kind != Menu_Information::Kind::Plain) action->setCheckable(true);
    if (the_kind == Menu_Information::Kind::Radio) {
      // The group is made with the first radio item and is a child of the Qt menu, so it is
      // deleted together with it.
      if (!to_menu->Radio_Group) {
        to_menu->Radio_Group = new QActionGroup(to_menu->The_Handle);
        to_menu->Radio_Group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
      }
      to_menu->Radio_Group->addAction(action);
      // The first radio item starts as the chosen one, so a radio menu that is shown has a
      // selection from the start. Later items find Radio_Item alive and leave it alone.
      if (!to_menu->Radio_Item.lock()) {
        to_menu->Radio_Item = item;
        action->setChecked(true);
      }
    }
    // The connection holds the record weakly: a shared pointer here would keep the record alive
    // for as long as the action exists. A click after the record is gone does nothing.
    const std::weak_ptr<Menu_Item_Information> weak = item;
    QObject::connect(action, &QAction::triggered, [weak] {
      if (const auto the_item = weak.lock()) Click_On(the_item);
    });
  });
}

}  // namespace

namespace Private {

// Drops the shared ownership of the top menus, and through their Items and Submenus that of the
// records below, except where a caller still holds one. The Qt menus themselves are not deleted
// here.
void Reset_Menus() { The_Menus().top_menus.clear(); }

}  // namespace Private

// The result is never null. Without a menu bar, or when Send refuses, it is a record without a Qt
// menu, and the functions that take a menu test for that.
Menu Add_Menu(const std::string& the_text) {
  auto menu = std::make_shared<Menu_Information>();
  const QString text = Private::Wide_Of(the_text);
  Private::Send([&] {
    QMenuBar* bar = Menu_Bar();
    if (bar == nullptr) return;
    menu->The_Handle = bar->addMenu(text);
    menu->The_Handle->setFont(Private::Control_Font());
    // Items refer to their menu weakly, so this entry is what keeps a menu's clicks working after
    // the caller has dropped its own Menu.
    The_Menus().top_menus.push_back(menu);
  });
  return menu;
}

Menu Add_Menu(const std::string& the_text, const Menu& to_menu) {
  auto menu = std::make_shared<Menu_Information>();
  const QString text = Private::Wide_Of(the_text);
  Private::Send([&] {
    if (!to_menu || !to_menu->The_Handle) return;
    menu->The_Handle = to_menu->The_Handle->addMenu(text);
    menu->The_Handle->setFont(Private::Control_Font());
    // The parent keeps the submenu's record alive, as top_menus does for the menus on the bar.
    to_menu->Submenus.push_back(menu);
  });
  return menu;
}

void Add_Menu_Separator(const Menu& to_menu) {
  Private::Send([&] {
    if (to_menu && to_menu->The_Handle) to_menu->The_Handle->addSeparator();
  });
}

Plain_Menu_Item Plain_Menu_Item::Add_Menu_Item(const std::string& the_text, const Menu& to_menu,
                                               const Click_Routine& the_menu_handler, Information the_information) {
  Plain_Menu_Item result;
  New_Item(the_text, to_menu, the_menu_handler, the_information, Menu_Information::Kind::Plain, result.record_);
  return result;
}

Checked_Menu_Item Checked_Menu_Item::Add_Menu_Item(const std::string& the_text, const Menu& to_menu,
                                                   const Click_Routine& the_menu_handler, Information the_information) {
  Checked_Menu_Item result;
  New_Item(the_text, to_menu, the_menu_handler, the_information, Menu_Information::Kind::Checked, result.record_);
  return result;
}

Checked_Menu_Item Checked_Menu_Item::Add_Menu_Item(const std::string& the_text, const Menu& to_menu) {
  // The null handler becomes the handler of the whole menu, so it also replaces one that was given
  // with earlier items.
  return Add_Menu_Item(the_text, to_menu, nullptr, No_Information);
}

Radio_Menu_Item Radio_Menu_Item::Add_Menu_Item(const std::string& the_text, const Menu& to_menu,
                                               const Click_Routine& the_menu_handler, Information the_information) {
  Radio_Menu_Item result;
  New_Item(the_text, to_menu, the_menu_handler, the_information, Menu_Information::Kind::Radio, result.record_);
  return result;
}

Radio_Menu_Item Radio_Menu_Item::Add_Menu_Item(const std::string& the_text, const Menu& to_menu) {
  return Add_Menu_Item(the_text, to_menu, nullptr, No_Information);
}

void Menu_Item::Enable() const {
  Private::Send([this] {
    if (record_ && record_->The_Handle) record_->The_Handle->setEnabled(true);
  });
}

void Menu_Item::Disable() const {
  Private::Send([this] {
    if (record_ && record_->The_Handle) record_->The_Handle->setEnabled(false);
  });
}

// Changes the mark alone: setChecked does not emit triggered, so the menu's handler is not called.
// Radio_Menu_Item::Set differs in this.
void Selection_Menu_Item::Set() const {
  Private::Send([this] {
    if (record_ && record_->The_Handle) record_->The_Handle->setChecked(true);
  });
}

bool Selection_Menu_Item::Is_Set() const {
  bool answer = false;
  // Stays false when the work is not run or the item has no action.
  Private::Send([&] { answer = record_ && record_->The_Handle && record_->The_Handle->isChecked(); });
  return answer;
}

void Checked_Menu_Item::Clear() const {
  Private::Send([this] {
    if (record_ && record_->The_Handle) record_->The_Handle->setChecked(false);
  });
}

// Chooses the item and then calls the menu's handler, as a click would. The handler is only copied
// inside the work and called after it, on the caller's own thread, so it does not hold up the
// window thread.
void Radio_Menu_Item::Set() const {
  if (!record_) return;
  Click_Routine handler;
  const auto work = [&] {
    const Menu menu = record_->The_Parent_Menu.lock();
    if (!menu) return;
    if (record_->The_Handle) record_->The_Handle->setChecked(true);
    menu->Radio_Item = record_;
    handler = menu->The_Callback;
  };
  // Send answers false without having run the work when the toolkit is not active; it is then done
  // here, so the choice is recorded even with no window.
  if (!Private::Send(work)) work();
  // Raised when the menu has no handler and also when the menu no longer exists. In the first case
  // the item has already been chosen.
  if (!handler) QV_RAISE(Sequence_Error);
  handler(record_->The_Information);
}

void Enable(const Menu& the_menu) {
  Private::Send([&] {
    // A menu is greyed through its menuAction, the entry that stands for it in the bar or in its
    // parent menu; the items inside keep their own state.
    if (the_menu && the_menu->The_Handle) the_menu->The_Handle->menuAction()->setEnabled(true);
  });
}

void Disable(const Menu& the_menu) {
  Private::Send([&] {
    if (the_menu && the_menu->The_Handle) the_menu->The_Handle->menuAction()->setEnabled(false);
  });
}

void Enable_Menubar() {
  Private::Send([] {
    if (QMenuBar* bar = Menu_Bar()) {
      // Covers the entries on the bar itself, including one that was disabled on its own before;
      // items and submenus are not touched.
      for (QAction* action : bar->actions()) action->setEnabled(true);
    }
  });
}

void Disable_Menubar() {
  Private::Send([] {
    if (QMenuBar* bar = Menu_Bar()) {
      for (QAction* action : bar->actions()) action->setEnabled(false);
    }
  });
}

// Gives the id of the chosen item of a radio menu. A null menu or one of another kind gives 0,
// which cannot be mistaken for an item, since item ids start at 1000.
int Setting(const Menu& the_menu) {
  if (!the_menu) return 0;
  int answer = 0;
  bool has_item = true;
  const auto work = [&] {
    if (the_menu->The_Kind != Menu_Information::Kind::Radio) return;
    const auto item = the_menu->Radio_Item.lock();
    has_item = item != nullptr;
    if (item) answer = item->The_Id;
  };
  if (!Private::Send(work)) work();
  // Raised out here and not inside the work, because an exception in work that is run by Send is
  // logged and does not reach the caller.
  if (!has_item) QV_RAISE(Sequence_Error);
  return answer;
}

// ---- Keyboard and mouse hooks ----------------------------------------------------------

namespace {

// The mutex guards the two handlers and the flag, which any thread may set. The code below copies
// them out under the lock and calls handlers only after letting go of it.
struct Hooks {
  std::mutex lock;
  Key_Handler key_handler;
  bool key_handling_is_enabled = false;
  Mouse_Handler mouse_handler;
  // Window thread only:
  std::map<int, Key_Code> keys_down;  // the keys whose press was reported, with their codes
  int pending_release = 0;            // a key whose release waits: X may be repeating it
  QTimer* release_timer = nullptr;
  QObject* filter = nullptr;
};

Hooks& The_Hooks() {
  static Hooks* the_hooks = new Hooks;
  return *the_hooks;
}

// Press, release and double click are the button's base number plus 0, 1 and 2: releasing the
// right button gives 0x204 + 1 = 0x205, a double click with the left one 0x201 + 2 = 0x203.
unsigned Mouse_Message_Of(const QEvent& event) {
  // The cast holds for button events only, so this is called just in the three button cases and
  // not before the switch.
  const auto button_base = [&event]() -> unsigned {
    switch (static_cast<const QMouseEvent&>(event).button()) {
      case Qt::RightButton:
        return 0x204;
      case Qt::MiddleButton:
        return 0x207;
      // Extra buttons, such as the side buttons of a mouse, are reported as the left one.
      default:
        return 0x201;
    }
  };
  switch (event.type()) {
    case QEvent::MouseMove:
      return 0x200;
    case QEvent::MouseButtonPress:
      return button_base();
    case QEvent::MouseButtonRelease:
      return button_base() + 1;
    case QEvent::MouseButtonDblClick:
      return button_base() + 2;
    case QEvent::Wheel:
      return 0x20A;
    default:
      return 0;
  }
}

// Every key and mouse event of the application passes here first.
class Hook_Filter : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
        return Key(*static_cast<QKeyEvent*>(event));
      case QEvent::MouseMove:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
        // Mouse events are only observed: false lets them go on to their widget, while Key may
        // consume its event by answering true.
        Mouse(watched, *event);
        return false;
      case QEvent::ApplicationStateChange:
        // Another application takes the keyboard: the releases of held keys go there.
        if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() != Qt::ApplicationActive) {
          Release_All();
        }
        return false;
      default:
        return false;
    }
  }

 private:
  // While key handling is on every key is consumed, and each physical key press is
  // reported as one press and one release. X repeats a held key as release and press
  // pairs; Qt marks them as repeats only at times, so a release is held back for a
  // moment: a press of the same key within it makes both a repeat. A press that was
  // reported always gets its release, even when key handling is switched off meanwhile.
  static bool Key(QKeyEvent& event) {
    Hooks& hooks = The_Hooks();
    bool is_enabled = false;
    {
      // The lock covers just the copy of the flag. Report takes the same mutex, which is not
      // recursive, so holding it further down would deadlock.
      std::lock_guard<std::mutex> guard(hooks.lock);
      is_enabled = hooks.key_handling_is_enabled;
    }
    if (event.type() == QEvent::ShortcutOverride) {
      if (!is_enabled) return false;
      event.accept();  // keeps menu shortcuts from taking the key
      return true;
    }
    const int key = event.key();
    if (event.isAutoRepeat()) return is_enabled;
    if (event.type() == QEvent::KeyPress) {
      // A release followed by a press of the same key inside the 30 ms is one held key. The key is
      // still in keys_down, so dropping the waiting release is enough and nothing is reported.
      if (hooks.pending_release == key) {
        hooks.pending_release = 0;
        hooks.release_timer->stop();
        return is_enabled;  // the repeat of a held key
      }
      // Another key has been pressed, so the waiting release goes out first and the order is kept:
      // A released and B pressed 10 ms later is reported as A released, B pressed.
      Flush_Release();
      if (!is_enabled || hooks.keys_down.contains(key)) return is_enabled;
      const Key_Code code = Private::Virtual_Key_Of(key, (event.modifiers() & Qt::KeypadModifier) != Qt::NoModifier);
      // A key without a code is consumed unreported. It is not entered in keys_down, so its
      // release goes unreported as well.
      if (code == 0) return true;
      // The code is kept from the press so that the release reports the same one, whatever
      // modifiers its own event carries.
      hooks.keys_down[key] = code;
      Report(Key_Event::Key_Pressed, code);
      return true;
    }
    // The press was never reported, so neither is the release; it is just consumed or passed on
    // according to the flag.
    if (!hooks.keys_down.contains(key)) return is_enabled;
    // Only one release can wait at a time, so an earlier one of another key is reported before
    // this one takes its place.
    Flush_Release();
    hooks.pending_release = key;
    if (hooks.release_timer == nullptr) {
      hooks.release_timer = new QTimer(hooks.filter);
      hooks.release_timer->setSingleShot(true);
      QObject::connect(hooks.release_timer, &QTimer::timeout, [] { Flush_Release(); });
    }
    // If no press of this key comes within 30 ms, the timer reports the release; the handler thus
    // hears of a real release up to that much later.
    hooks.release_timer->start(30);
    return is_enabled;
  }

 public:
  // Reports the release that is held back, if any.
  static void Flush_Release() {
    Hooks& hooks = The_Hooks();
    if (hooks.pending_release == 0) return;
    const auto found = hooks.keys_down.find(hooks.pending_release);
    hooks.pending_release = 0;
    if (hooks.release_timer != nullptr) hooks.release_timer->stop();
    if (found == hooks.keys_down.end()) return;
    const Key_Code code = found->second;
    hooks.keys_down.erase(found);
    Report(Key_Event::Key_Released, code);
  }

  // Reports every key whose press was reported as released.
  static void Release_All() {
    // The waiting key is still in keys_down. Reporting it first removes it there and stops the
    // timer, so it is not reported again below.
    Flush_Release();
    Hooks& hooks = The_Hooks();
    // The map is moved out before the handler runs, so changes to keys_down during the calls
    // cannot disturb the loop. A moved-from map has no specified content, hence the clear.
    const std::map<int, Key_Code> held = std::move(hooks.keys_down);
    hooks.keys_down.clear();
    for (const auto& [key, code] : held) Report(Key_Event::Key_Released, code);
  }

 private:
  // The handler is copied under the lock and called without it, so it may itself call
  // Disable_Key_Handler or the like, which take the same mutex. Its exceptions end here in the
  // log, since they must not pass through Qt's event handling.
  static void Report(Key_Event event, Key_Code code) {
    Key_Handler handler;
    {
      Hooks& hooks = The_Hooks();
      std::lock_guard<std::mutex> guard(hooks.lock);
      handler = hooks.key_handler;
    }
    if (!handler) return;
    try {
      handler(event, code);
    } catch (...) {
      Log::Write("Mainwindowproc", std::current_exception());
    }
  }

  static void Mouse(QObject* watched, const QEvent& event) {
    if (!watched->isWidgetType()) return;  // the window's own copy of the event follows
    Mouse_Handler handler;
    {
      Hooks& hooks = The_Hooks();
      std::lock_guard<std::mutex> guard(hooks.lock);
      handler = hooks.mouse_handler;
    }
    if (!handler) return;
    QPointF point;
    // A wheel event is not a QMouseEvent, so each class needs its own cast although both offer the
    // same position call.
    if (event.type() == QEvent::Wheel) {
      point = static_cast<const QWheelEvent&>(event).globalPosition();
    } else {
      point = static_cast<const QMouseEvent&>(event).globalPosition();
    }
    try {
      // The point is in screen coordinates, not the widget's, and fractions are cut off: 10.7
      // becomes 10.
      handler(Point{static_cast<int>(point.x()), static_cast<int>(point.y())}, Mouse_Message_Of(event));
    } catch (...) {
      Log::Write("Mainwindowproc", std::current_exception());
    }
  }
};

}  // namespace

namespace Private {

// Digits, letters and function keys are computed from their distance to the first of their run,
// which Qt numbers without gaps: F5 gives 112 + 4 = 116, and 7 on the main keyboard gives '0' + 7
// = 55. The others are looked up one by one.
Key_Code Virtual_Key_Of(int qt_key, bool is_keypad) {
  if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) {
    return is_keypad ? Key_Codes::Kp_0 + static_cast<Key_Code>(qt_key - Qt::Key_0)
                     : static_cast<Key_Code>('0' + qt_key - Qt::Key_0);
  }
  if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return static_cast<Key_Code>('A' + qt_key - Qt::Key_A);
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F24) return static_cast<Key_Code>(112 + qt_key - Qt::Key_F1);
  switch (qt_key) {
    case Qt::Key_Backspace:
      return Key_Codes::K_Back;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own, Backtab; both are the same physical key.
    case Qt::Key_Backtab:
      return Key_Codes::K_Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return Key_Codes::Kp_Enter;
    case Qt::Key_Shift:
      return 16;
    case Qt::Key_Control:
      return 17;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
      return Key_Codes::K_Menu;
    case Qt::Key_Pause:
      return 19;
    case Qt::Key_CapsLock:
      return 20;
    case Qt::Key_Escape:
      return 27;
    case Qt::Key_Space:
      return Key_Codes::K_Space;
    case Qt::Key_PageUp:
      return Key_Codes::K_Page_Up;
    case Qt::Key_PageDown:
      return Key_Codes::K_Page_Down;
    case Qt::Key_End:
      return 35;
    case Qt::Key_Home:
      return 36;
    case Qt::Key_Left:
      return Key_Codes::Kp_Left;
    case Qt::Key_Up:
      return Key_Codes::Kp_Up;
    case Qt::Key_Right:
      return Key_Codes::Kp_Right;
    case Qt::Key_Down:
      return Key_Codes::Kp_Down;
    case Qt::Key_Insert:
      return 45;
    case Qt::Key_Delete:
      return Key_Codes::K_Delete;
    case Qt::Key_Clear:
      return 12;  // the keypad's 5 without Num Lock
    case Qt::Key_Asterisk:
      return Key_Codes::Kp_Multiply;
    case Qt::Key_Plus:
      return is_keypad ? Key_Codes::Kp_Add : 187;
    case Qt::Key_Minus:
      return is_keypad ? Key_Codes::Kp_Subtract : 189;
    case Qt::Key_Period:
      return is_keypad ? Key_Codes::Kp_Decimal : 190;
    // Some keyboard layouts have a comma on the keypad's decimal key, so there it counts as the
    // decimal key too.
    case Qt::Key_Comma:
      return is_keypad ? Key_Codes::Kp_Decimal : 188;
    case Qt::Key_Slash:
      return is_keypad ? Key_Codes::Kp_Divide : 191;
    case Qt::Key_NumLock:
      return 144;
    case Qt::Key_ScrollLock:
      return 145;
    default:
      return 0;
  }
}

// May be called again: the filter is made and installed once and then kept, while the request
// about repeats is made on each call. The application object must exist by then.
void Install_Event_Filters() {
  Hooks& hooks = The_Hooks();
  if (hooks.filter == nullptr) {
    hooks.filter = new Hook_Filter;
    QCoreApplication::instance()->installEventFilter(hooks.filter);
  }
  // Where the window system still repeats a key as a release and a press, the filter holds
  // each release back a moment to tell the repeat.
  Ask_For_Repeats_As_Presses();
}

void Remove_Hooks() {
  // This comes before the lock and before the handler is cleared: the flush calls Report, which
  // takes the same mutex and needs the handler to deliver the last release.
  Hook_Filter::Flush_Release();
  Hooks& hooks = The_Hooks();
  std::lock_guard<std::mutex> guard(hooks.lock);
  hooks.key_handler = nullptr;
  hooks.key_handling_is_enabled = false;
  hooks.mouse_handler = nullptr;
  hooks.keys_down.clear();
  hooks.pending_release = 0;
}

}  // namespace Private

// There is room for one handler; a second installation raises until Remove_Hooks has emptied the
// place. Installing does not switch key handling on, that is left to Enable_Key_Handler.
void Install_Key_Handler(const Key_Handler& the_key_handler) {
  Hooks& hooks = The_Hooks();
  std::lock_guard<std::mutex> guard(hooks.lock);
  if (!Private::Is_Active() || hooks.key_handler) QV_RAISE(Sequence_Error);
  // An empty handler is replaced by one that does nothing, so that the place counts as taken and a
  // later installation raises as usual.
  hooks.key_handler = the_key_handler ? the_key_handler : [](Key_Event, Key_Code) {};
}

void Enable_Key_Handler() {
  Hooks& hooks = The_Hooks();
  std::lock_guard<std::mutex> guard(hooks.lock);
  hooks.key_handling_is_enabled = true;
}

// Keys pressed from now on are no longer consumed or reported, but a key whose press was reported
// still gets its release.
void Disable_Key_Handler() {
  Hooks& hooks = The_Hooks();
  std::lock_guard<std::mutex> guard(hooks.lock);
  hooks.key_handling_is_enabled = false;
}

void Install_Mouse_Handler(const Mouse_Handler& the_mouse_handler) {
  Hooks& hooks = The_Hooks();
  std::lock_guard<std::mutex> guard(hooks.lock);
  if (!Private::Is_Active() || hooks.mouse_handler) QV_RAISE(Sequence_Error);
  hooks.mouse_handler = the_mouse_handler ? the_mouse_handler : [](Point, unsigned) {};
}

// ---- Dialogs and sounds ----------------------------------------------------------------

namespace {

// Runs a dialog on the window thread: at once there, else handed over while the window
// is served. A dialog that cannot be shown (no window thread serving) is logged.
bool Run_Dialog(const std::function<void()>& dialog, const std::string& what) {
  // Send refuses work while the toolkit is not active, even on the window thread; calling the
  // dialog directly lets a message appear there before the window is active or after.
  if (Private::Is_Window_Thread()) {
    dialog();
    return true;
  }
  if (Private::Send(dialog)) return true;
  Log::Write("Gui - no window for the dialog: " + what);
  return false;
}

// Without an active window the dialog gets no parent and stands on its own.
QWidget* Dialog_Owner() { return Private::Is_Active() ? Private::Main_Window() : nullptr; }

QString Caption() { return Private::Wide_Of(Name_Of_Application()); }

}  // namespace

void Message_Box(const std::string& the_message, bool is_exclamation, const std::string& the_caption) {
  const QString text = Private::Wide_Of(the_message);
  Run_Dialog(
      [&] {
        const QString caption = the_caption.empty() ? Caption() : Private::Wide_Of(the_caption);
        QMessageBox box(is_exclamation ? QMessageBox::Critical : QMessageBox::Information, caption, text,
                        QMessageBox::Ok, Dialog_Owner());
        // By default Qt guesses the format and would show a text that looks like HTML as rich
        // text; this way the message appears exactly as given.
        box.setTextFormat(Qt::PlainText);
        box.exec();
      },
      the_message);
}

bool Is_Confirmed(const std::string& the_question) {
  const QString text = Private::Wide_Of(the_question);
  bool answer = false;
  Run_Dialog(
      [&] {
        QMessageBox box(QMessageBox::Question, Caption(), text, QMessageBox::Yes | QMessageBox::No, Dialog_Owner());
        box.setTextFormat(Qt::PlainText);
        // Whatever else ends the box counts as no, and so does a question that could not be shown,
        // as the answer starts out false.
        answer = box.exec() == QMessageBox::Yes;
      },
      the_question);
  return answer;
}

void Beep(Sound) {
  // The window system has one bell; the kinds of sound all ring it.
  if (Private::Is_Window_Thread()) {
    QApplication::beep();
  } else {
    Private::Send([] { QApplication::beep(); });
  }
}

namespace {

// The parameters split at blanks; double quotes group blanks into one parameter.
std::vector<std::string> Parameters_Of(const std::string& the_parameters) {
  std::vector<std::string> result;
  std::string current;
  bool in_quotes = false;
  // Told apart from an empty current text, so that a pair of quotes with nothing between them
  // still counts as a parameter.
  bool has_item = false;
  for (const char character : the_parameters) {
    if (character == '"') {
      in_quotes = !in_quotes;
      has_item = true;
    } else if ((character == ' ' || character == '\t') && !in_quotes) {
      if (has_item) result.push_back(current);
      current.clear();
      has_item = false;
    } else {
      current += character;
      has_item = true;
    }
  }
  if (has_item) result.push_back(current);
  return result;
}

// The test for a regular file is needed because directories usually carry the execute permission
// too. The name is taken as a path; PATH is not searched.
bool Is_Program(const std::string& the_file) {
  struct stat status {};
  return ::stat(the_file.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(the_file.c_str(), X_OK) == 0;
}

}  // namespace

// An executable file is started with the parameters; anything else goes to xdg-open, which picks
// the application for it, and the parameters are then unused. A failure to start is logged and not
// passed on to the caller.
void Shell_Open(const std::string& the_file, const std::string& the_parameters) {
  try {
    if (Is_Program(the_file)) {
      Os::Process::Create(the_file, Parameters_Of(the_parameters), {}, {}, Os::Process::No_Handle,
                          Os::Process::No_Handle, Os::Process::No_Handle, Os::Process::Console_Type::None);
    } else {
      Os::Process::Create("xdg-open", {the_file}, {}, {}, Os::Process::No_Handle, Os::Process::No_Handle,
                          Os::Process::No_Handle, Os::Process::Console_Type::None);
    }
  } catch (...) {
    Log::Write("Shell_Open", std::current_exception());
  }
}

namespace {

// Counted in UTF-16 characters, the measure of Cut_Text.
constexpr int Path_Limit = 259;

// Description, NUL, "*.", extension pairs as Qt's name filters; the last is chosen.
QStringList Filters_Of(const std::string& default_extension, const std::string& extension_description) {
  std::vector<std::string> parts;
  std::string current;
  for (const char character : extension_description) {
    if (character == '\0') {
      parts.push_back(current);
      current.clear();
    } else {
      current += character;
    }
  }
  parts.push_back(current);
  parts.push_back("*." + default_extension);
  QStringList filters;
  // Steps over description and pattern together; the bound drops a last part that has no partner.
  for (std::size_t index = 0; index + 1 < parts.size(); index += 2) {
    filters.append(Private::Wide_Of(parts[index] + " (" + parts[index + 1] + ")"));
  }
  return filters;
}

// Shared by both file questions. The result is the chosen path in UTF-8, or empty when the user
// cancels or the dialog cannot be shown, so callers must test for empty.
std::string File_Dialog(bool is_output, const std::string& default_extension, const std::string& extension_description,
                        const std::string& initial_filename, const std::string& default_directory) {
  std::string result;
  const QStringList filters = Filters_Of(default_extension, extension_description);
  Run_Dialog(
      [&] {
        QFileDialog dialog(Dialog_Owner());
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(is_output ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // Saving accepts a name that does not exist yet; opening insists on an existing file.
        dialog.setFileMode(is_output ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setNameFilters(filters);
        if (!filters.isEmpty()) dialog.selectNameFilter(filters.last());
        // Qt adds this extension to a name that is typed without one.
        dialog.setDefaultSuffix(Private::Wide_Of(default_extension));
        if (is_output) {
          if (!default_directory.empty()) dialog.setDirectory(Private::Wide_Of(default_directory));
          if (!initial_filename.empty()) {
            dialog.selectFile(Private::Cut_Text(Private::Wide_Of(initial_filename), Path_Limit));
          }
        }
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
          result = Private::Utf8_Of(dialog.selectedFiles().first());
        }
      },
      is_output ? "save file" : "open file");
  return result;
}

}  // namespace

std::string Get_Input_Filename(const std::string& default_extension, const std::string& extension_description) {
  return File_Dialog(false, default_extension, extension_description, "", "");
}

std::string Get_Output_Filename(const std::string& default_extension, const std::string& extension_description,
                                const std::string& initial_filename, const std::string& default_directory) {
  return File_Dialog(true, default_extension, extension_description, initial_filename, default_directory);
}

}  // namespace Gui
