// The Qt display: every window of the window layer mirrored as a Qt widget
// on a GUI thread of its own.
//
// The window layer keeps all state. The layer's callbacks run on the thread
// that made a change; they copy what the display needs (a snapshot of the
// window, and for controls their state read with the controls' own messages
// on the owning thread) and post the copy to the GUI thread. Surfaces (the
// live preview, a program's video area) are not copied by the drawing
// thread: it only marks the window, and the GUI thread takes the pixels when
// it gets to it, so a frame thread never waits for the display.
//
// A person's mouse and keyboard input on a widget never changes the widget:
// it is handed to the layer as injected input (the path tests use), and what
// the layer's controls do with it comes back as changes.
#include <commctrl.h>
#include <windows.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QSlider>
#include <QSocketNotifier>
#include <QWidget>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vireo/user/display_backend.h"

namespace vireo::user {

namespace {

// Decides which Qt widget mirrors a window. KindOf picks it from the snapshot. kTopLevel and
// kSurface windows get a SurfaceWidget and are entered in surfaceWindows_, so only they receive
// pixel copies; every other kind is a Qt control driven by the window's text, style and
// ControlInfo.
enum class Kind {
  kTopLevel,  // a top-level window: its surface, with children on top
  kSurface,   // a child showing its surface: owner-draw, bitmaps, program classes, pages
  kPush,
  kCheck,
  kRadio,
  kGroup,
  kLabel,
  kLine,
  kEdit,
  kSlider,
  kUpDown,
  kCombo,
  kTab,
};

// Class names are compared without regard to case, so a window registered as "button" or "BUTTON"
// is still treated as a Button.
bool SameClass(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

// A window without WS_CHILD is top-level whatever its class. Buttons and statics are split by the
// type bits of their style. For example, a Button with BS_DEFPUSHBUTTON reaches the default branch
// and becomes kPush, and a Static with SS_ETCHEDHORZ becomes kLine.
Kind KindOf(const WindowSnapshot& s) {
  if (!(s.style & WS_CHILD)) return Kind::kTopLevel;
  const std::string& c = s.className;
  if (SameClass(c, "Button")) {
    switch (s.style & BS_TYPEMASK) {
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE:
        return Kind::kCheck;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON:
        return Kind::kRadio;
      case BS_GROUPBOX:
        return Kind::kGroup;
      // The program paints an owner-draw button itself, so its pixels are shown instead of a Qt
      // button.
      case BS_OWNERDRAW:
        return Kind::kSurface;
      default:
        return Kind::kPush;
    }
  }
  if (SameClass(c, "Static")) {
    switch (s.style & SS_TYPEMASK) {
      case SS_BITMAP:
      case SS_OWNERDRAW:
      case SS_ICON:
        return Kind::kSurface;
      case SS_ETCHEDHORZ:
      case SS_ETCHEDVERT:
      case SS_ETCHEDFRAME:
        return Kind::kLine;
      default:
        return Kind::kLabel;
    }
  }
  if (SameClass(c, "Edit")) return Kind::kEdit;
  if (SameClass(c, TRACKBAR_CLASSA)) return Kind::kSlider;
  if (SameClass(c, UPDOWN_CLASSA)) return Kind::kUpDown;
  if (SameClass(c, "ComboBox")) return Kind::kCombo;
  if (SameClass(c, WC_TABCONTROLA)) return Kind::kTab;
  // Any class not named above, a program's own classes among them, is shown as its pixel surface.
  return Kind::kSurface;
}

// Control state, read on the owning thread with the controls' messages.
struct ControlInfo {
  // Stays false for kinds with no state to read (labels, edits, groups, surfaces). Update then
  // keeps the info it already had instead of overwriting it with empty values.
  bool valid = false;
  // The BM_GETCHECK result, compared with BST_CHECKED and BST_INDETERMINATE in Apply.
  int check = 0;
  int min = 0, max = 0, pos = 0;
  // Combo box entries or tab captions, in the control's own order.
  std::vector<std::string> items;
  // -1 when nothing is selected. QComboBox::setCurrentIndex treats -1 the same way.
  int selection = -1;
  // The height of one entry in the layer's drop list. ComboPopup uses it to work out where to
  // click for a picked entry.
  int itemHeight = 0;
  // Each tab's rectangle in the tab control's client coordinates, the same rectangles the layer
  // hit-tests. TabsWidget draws the tabs at exactly these.
  std::vector<RECT> tabRects;
};

// Sends the control's own messages, so it must run on the thread that owns `hwnd`; WindowChanged
// only calls it there. Push buttons also read BM_GETCHECK, although Apply does not use the result
// for them.
ControlInfo ReadControl(HWND hwnd, Kind kind) {
  ControlInfo info;
  info.valid = true;
  switch (kind) {
    case Kind::kCheck:
    case Kind::kRadio:
    case Kind::kPush:
      info.check = static_cast<int>(SendMessageA(hwnd, BM_GETCHECK, 0, 0));
      break;
    case Kind::kSlider:
      info.min = static_cast<int>(SendMessageA(hwnd, TBM_GETRANGEMIN, 0, 0));
      info.max = static_cast<int>(SendMessageA(hwnd, TBM_GETRANGEMAX, 0, 0));
      info.pos = static_cast<int>(SendMessageA(hwnd, TBM_GETPOS, 0, 0));
      break;
    case Kind::kCombo: {
      int count = static_cast<int>(SendMessageA(hwnd, CB_GETCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        int n = static_cast<int>(SendMessageA(hwnd, CB_GETLBTEXTLEN, i, 0));
        // The buffer is one longer than the reported length to hold the terminator. A negative
        // (error) length gives a one-byte buffer.
        std::string text(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
        SendMessageA(hwnd, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        // Cuts the string at the first NUL, so a shorter or failed copy leaves only the text
        // actually written, or an empty string.
        text.resize(std::strlen(text.c_str()));
        info.items.push_back(text);
      }
      info.selection = static_cast<int>(SendMessageA(hwnd, CB_GETCURSEL, 0, 0));
      info.itemHeight = static_cast<int>(SendMessageA(hwnd, CB_GETITEMHEIGHT, 0, 0));
      break;
    }
    case Kind::kTab: {
      int count = static_cast<int>(SendMessageA(hwnd, TCM_GETITEMCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        // Tab captions longer than 255 characters come back cut to fit this buffer.
        char text[256] = {};
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = sizeof(text);
        SendMessageA(hwnd, TCM_GETITEMA, i, reinterpret_cast<LPARAM>(&item));
        info.items.emplace_back(text);
        RECT r{};
        SendMessageA(hwnd, TCM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
        info.tabRects.push_back(r);
      }
      info.selection = static_cast<int>(SendMessageA(hwnd, TCM_GETCURSEL, 0, 0));
      break;
    }
    default:
      // Kinds with no state give an invalid info, which Update and Apply ignore.
      info.valid = false;
      break;
  }
  return info;
}

// Returns the text as it is, for widgets that show a mnemonic underline.
QString Caption(const std::string& text) {
  // '&' marks the mnemonic in both systems; "&&" is a literal '&' in both.
  return QString::fromUtf8(text.c_str());
}

// Drops each '&' that has a character after it and keeps that character. For example, "&Open"
// gives "Open" and "A&&B" gives "A&B". A trailing '&' with nothing after it is kept.
QString PlainText(const std::string& text) {
  QString out;
  QString in = QString::fromUtf8(text.c_str());
  for (qsizetype i = 0; i < in.size(); ++i) {
    if (in[i] == '&' && i + 1 < in.size()) ++i;
    out.append(in[i]);
  }
  return out;
}

// A widget that shows a window's pixel surface.
class SurfaceWidget : public QWidget {
 public:
  // TakeSurface fills `image` on the GUI thread. paintEvent draws it unscaled at the top-left
  // corner, and nothing at all while it is still null.
  explicit SurfaceWidget(QWidget* parent) : QWidget(parent) {}
  QImage image;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (!image.isNull()) painter.drawImage(0, 0, image);
  }
};

// The arrows of an up-down control; the layer decides which half was hit.
class ArrowsWidget : public QWidget {
 public:
  explicit ArrowsWidget(QWidget* parent, bool horizontal)
      : QWidget(parent), horizontal_(horizontal) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Shrinks the rectangle by one pixel so the outlines drawn with drawRect stay inside the
    // widget. For example, a vertical 20x30 widget gives a first half 14 rows high and a second
    // half 15 rows high, starting at row 14.
    QRect all = rect().adjusted(0, 0, -1, -1);
    QRect first = horizontal_ ? QRect(all.left(), all.top(), all.width() / 2, all.height())
                              : QRect(all.left(), all.top(), all.width(), all.height() / 2);
    QRect second = horizontal_ ? QRect(first.right() + 1, all.top(), all.width() - first.width(),
                                       all.height())
                               : QRect(all.left(), first.bottom() + 1, all.width(),
                                       all.height() - first.height());
    for (const QRect& r : {first, second}) {
      painter.fillRect(r, palette().button());
      painter.setPen(palette().mid().color());
      painter.drawRect(r);
    }
    painter.setPen(Qt::NoPen);
    // Arrows of a disabled control are filled with the mid colour instead of the button text
    // colour.
    painter.setBrush(isEnabled() ? palette().buttonText() : palette().mid());
    // The triangle's half-size `h` is a quarter of the half's shorter side, never below 2 pixels.
    // With `up` the tip points up (vertical) or left (horizontal), so the first half shows up/left
    // and the second half down/right.
    auto arrow = [&](const QRect& r, bool up) {
      QPointF c = QRectF(r).center();
      qreal h = std::max<qreal>(2, std::min(r.width(), r.height()) / 4.0);
      QPolygonF p;
      if (horizontal_) {
        qreal d = up ? -h : h;
        p << QPointF(c.x() + d, c.y()) << QPointF(c.x() - d, c.y() - h)
          << QPointF(c.x() - d, c.y() + h);
      } else {
        qreal d = up ? -h : h;
        p << QPointF(c.x(), c.y() + d) << QPointF(c.x() - h, c.y() - d)
          << QPointF(c.x() + h, c.y() - d);
      }
      painter.drawPolygon(p);
    };
    arrow(first, true);
    arrow(second, false);
  }

 private:
  bool horizontal_;
};

// The tab strip drawn at the rectangles the layer hit-tests, and the frame
// around the pages.
class TabsWidget : public QWidget {
 public:
  // `info` is copied in by Apply whenever valid control state arrives, then the widget is
  // repainted.
  explicit TabsWidget(QWidget* parent) : QWidget(parent) {}
  ControlInfo info;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    int stripBottom = 0;
    // The page frame starts at the lowest tab bottom. For example, tabs with a bottom of 20 give a
    // frame from y=20 to the widget's last row.
    for (const RECT& r : info.tabRects) stripBottom = std::max(stripBottom, int(r.bottom));
    painter.setPen(palette().mid().color());
    painter.drawRect(QRect(0, stripBottom, width() - 1, height() - stripBottom - 1));
    for (size_t i = 0; i < info.tabRects.size() && i < info.items.size(); ++i) {
      const RECT& r = info.tabRects[i];
      bool selected = static_cast<int>(i) == info.selection;
      // The selected tab is raised 2 pixels and reaches 3 pixels further down, so it covers the
      // frame's top line. For example, a tab from top 2 to bottom 20 fills rows 0 through 20. The
      // bottom edge is not drawn, so that tab opens into the page.
      QRect box(r.left, r.top - (selected ? 2 : 0), r.right - r.left,
                r.bottom - r.top + (selected ? 3 : 0));
      painter.fillRect(box, selected ? palette().window() : palette().button());
      painter.setPen(palette().mid().color());
      painter.drawLine(box.bottomLeft(), box.topLeft());
      painter.drawLine(box.topLeft(), box.topRight());
      painter.drawLine(box.topRight(), box.bottomRight());
      painter.setPen(palette().windowText().color());
      painter.drawText(box, Qt::AlignCenter | Qt::TextShowMnemonic, Caption(info.items[i]));
    }
  }
};

// The GUI thread's record of one window. It is owned by Mirrors::mirrors_ and holds the last
// snapshot and control state applied to its widget.
struct Mirror {
  HWND hwnd = nullptr;
  Kind kind = Kind::kSurface;
  WindowSnapshot snapshot;
  // Computed on the changing thread by QtDisplay::Relative. Top-level windows keep screen
  // coordinates here.
  RECT relative{};  // window rectangle in the parent's client coordinates
  ControlInfo info;
  // Becomes null when an ancestor's widget is destroyed, because Qt deletes children with their
  // parent. Every user checks for null before using it.
  QWidget* widget = nullptr;
};

// Key codes the layer's keyboard understands as virtual keys.
UINT VirtualKeyOf(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<UINT>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<UINT>('0' + (key - Qt::Key_0));
  switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Delete:
      return VK_DELETE;
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_Shift:
      return VK_SHIFT;
    case Qt::Key_Control:
      return VK_CONTROL;
    case Qt::Key_Alt:
      return VK_MENU;
    default:
      return 0;
  }
}

class QtDisplay;

// Set at exit, before parking, so the message handler drops every Qt message during teardown.
std::atomic<bool> quietQt{false};
void ArmParkAtExit();

// Lives on the GUI thread: the widgets and the input they receive.
class Mirrors : public QObject {
 public:
  // Created and used only on the GUI thread. Every call reaches it through posted work or through
  // Qt's event delivery.
  explicit Mirrors(QtDisplay* display) : display_(display) {}
  // The widgets go before the application object does.
  ~Mirrors() override {
    // Top-level widgets are collected before the maps are cleared. Deleting each of them also
    // deletes its child widgets through Qt's ownership, so children are never deleted one by one.
    std::vector<QWidget*> tops;
    for (auto& [hwnd, m] : mirrors_) {
      if (m->widget != nullptr && m->widget->isWindow()) tops.push_back(m->widget);
    }
    mirrors_.clear();
    byWidget_.clear();
    for (QWidget* w : tops) delete w;
  }

  void Create(const WindowSnapshot& snapshot, RECT relative);
  void Destroy(HWND hwnd);
  void Update(const WindowSnapshot& snapshot, RECT relative, const ControlInfo& info,
              bool haveInfo);
  void TakeSurface(HWND hwnd);
  // Null for a window never mirrored or already destroyed. The pointer stays valid until that
  // window's entry is erased, because entries are held by unique_ptr.
  Mirror* Find(HWND hwnd) {
    auto it = mirrors_.find(hwnd);
    return it == mirrors_.end() ? nullptr : it->second.get();
  }
  QImage Render(HWND hwnd, bool withCaption);

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  void Apply(Mirror& m);
  void ComboPopup(Mirror& m);
  POINT ScreenPoint(HWND hwnd, QPoint local);

  // Used by TakeSurface to clear the pending mark for a window.
  QtDisplay* display_;
  std::unordered_map<HWND, std::unique_ptr<Mirror>> mirrors_;
  // Maps each widget back to its window. eventFilter uses it to find the window for an event, and
  // Destroy uses it to find widgets inside a destroyed one.
  std::unordered_map<QObject*, HWND> byWidget_;
};

class QtDisplay : public DisplayBackend {
 public:
  QtDisplay() {
    // With the offscreen platform nobody can see a dialog, so MessageBox and FileDialog return
    // nullopt and the script answers.
    offscreen_ = [] {
      const char* platform = std::getenv("QT_QPA_PLATFORM");
      return platform != nullptr && std::strcmp(platform, "offscreen") == 0;
    }();
    std::mutex m;
    std::condition_variable ready;
    bool started = false;
    // The lambda captures the constructor's locals by reference. This works only because the
    // constructor waits below until `started` is set.
    thread_ = std::thread([&] {
      // Static because QApplication keeps references to argc and argv for as long as it exists.
      static int argc = 1;
      static char name[] = "vireo";
      static char* argv[] = {name, nullptr};
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        // The display runs on a thread of its own on purpose, and Qt's own
        // caches are torn down by the exiting program's thread; the
        // offscreen platform has no window manager to pass size hints to.
        if (text.contains(QLatin1String("main() thread")) ||
            text.contains(QLatin1String("XDG_RUNTIME_DIR")) ||
            text.contains(QLatin1String("propagateSizeHints")) || quietQt.load()) {
          return;
        }
        // Debug messages are dropped; all other kinds go to stderr with a "qt: " prefix.
        if (type != QtDebugMsg) std::fprintf(stderr, "qt: %s\n", text.toUtf8().constData());
      });
      // Qt does not take fonts and colours from the desktop, so rendering does not depend on the
      // desktop environment it runs under.
      QApplication::setDesktopSettingsAware(false);
      auto app = std::make_unique<QApplication>(argc, argv);
      // Closing the last mirrored window must not end exec(), which has to run until Park.
      QApplication::setQuitOnLastWindowClosed(false);
      QFont font;
      // The second family is a fallback for Han text. MissingGlyphs checks text against the font
      // chosen here.
      font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei")});
      font.setPixelSize(11);
      QApplication::setFont(font);
      WarmUp();
      auto mirrors = std::make_unique<Mirrors>(this);
      // Each write to the eventfd from another thread makes this notifier call RunPosted on the
      // GUI thread.
      QSocketNotifier wake(wakeFd_, QSocketNotifier::Read);
      QObject::connect(&wake, &QSocketNotifier::activated, [this] { RunPosted(); });
      {
        // Notified under the lock: the constructor's waiting objects live
        // on its stack only until it has seen `started`.
        std::lock_guard lock(m);
        // Set before the constructor returns. Other threads read it only inside posted work, which
        // runs on this thread.
        mirrors_ = mirrors.get();
        started = true;
        ready.notify_all();
      }
      QApplication::exec();  // runs until the program exits (Park)
    });
    std::unique_lock lock(m);
    ready.wait(lock, [&] { return started; });
  }

  // Qt creates its style, font and pixmap caches on first use and destroys
  // them when the program exits. Creating them now, before the program
  // registers how the GUI thread is stopped at exit, makes the exiting
  // program stop that thread before it destroys them.
  static void WarmUp() {
    // Creates a widget of each Qt class the mirrors use, and a label in Han characters, then grabs
    // the whole to force the styles, fonts and pixmaps to load.
    QWidget scratch;
    scratch.resize(120, 80);
    new QPushButton(QStringLiteral("a"), &scratch);
    new QCheckBox(QStringLiteral("b"), &scratch);
    new QRadioButton(QStringLiteral("c"), &scratch);
    new QGroupBox(QStringLiteral("d"), &scratch);
    new QSlider(Qt::Horizontal, &scratch);
    new QComboBox(&scratch);
    new QLineEdit(QStringLiteral("e"), &scratch);
    new QLabel(QStringLiteral("设置"), &scratch);
    scratch.grab();
    // The pointing device Qt registers with the first mouse event.
    QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers at once, so the pointing device is registered before WarmUp returns.
    QApplication::sendEvent(&scratch, &move);
  }

  // At exit: the GUI thread stops taking events and stays parked while the
  // program's static objects (Qt's own among them) are destroyed; the
  // process ends with it. Destroying the application object here instead
  // would race with Qt's caches, which exit handlers may already have torn
  // down.
  void Park() {
    // Shared so that the posted work's copies keep the flag and its condition variable alive
    // whichever side finishes first.
    auto parked = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto done = std::make_shared<bool>(false);
    {
      std::lock_guard lock(stateMutex_);
      // Park can be reached from both ParkAtExit and the atexit handler; the second call returns
      // here.
      if (stopped_) return;
      // The last work item signals `done` and then blocks the GUI thread for good, so exec() never
      // returns. Setting stopped_ in the same locked section makes every later Post drop its work
      // and every later Run return false.
      work_.push_back([this, parked, done] {
        {
          std::lock_guard lock(parked->first);
          *done = true;
        }
        parked->second.notify_all();
        std::unique_lock lock(parkMutex_);
        // Loops because a condition variable may wake spuriously.
        for (;;) parkForever_.wait(lock);
      });
      stopped_ = true;
    }
    WakeGuiThread();
    std::unique_lock lock(parked->first);
    parked->second.wait(lock, [&] { return *done; });
    // The GUI thread never ends, so it is detached rather than joined.
    thread_.detach();
  }

  // Runs `work` on the GUI thread, later.
  void Post(std::function<void()> work) {
    {
      std::lock_guard lock(stateMutex_);
      if (stopped_) return;
      // Posts made after Park are dropped without running.
      work_.push_back(std::move(work));
    }
    WakeGuiThread();
  }
  // Runs `work` on the GUI thread after everything posted before, and waits.
  bool Run(const std::function<void()>& work) {
    // On the GUI thread itself the work runs directly; queuing it and waiting would block that
    // thread forever.
    if (std::this_thread::get_id() == thread_.get_id()) {
      work();
      return true;
    }
    // `work` is captured by reference, which is valid because this thread waits until the item has
    // finished.
    auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto finished = std::make_shared<bool>(false);
    {
      std::lock_guard lock(stateMutex_);
      // After Park the work never runs, and callers return their defaults (saved stays false,
      // optional results stay empty).
      if (stopped_) return false;
      work_.push_back([&work, done, finished] {
        work();
        std::lock_guard lock(done->first);
        *finished = true;
        done->second.notify_all();
      });
    }
    WakeGuiThread();
    std::unique_lock lock(done->first);
    done->second.wait(lock, [&] { return *finished; });
    return true;
  }

  // On the GUI thread, when woken: everything posted so far, in order.
  void RunPosted() {
    std::uint64_t count = 0;
    // The eventfd is non-blocking, so read fails once the counter is zero and the drain loop ends.
    while (read(wakeFd_, &count, sizeof(count)) > 0) {
    }
    // The queue is swapped out under the lock and run outside it, so work may Post or call Run
    // without deadlock. The loop repeats until the queue is empty, so work added meanwhile runs in
    // the same wake.
    for (;;) {
      std::deque<std::function<void()>> batch;
      {
        std::lock_guard lock(stateMutex_);
        batch.swap(work_);
      }
      if (batch.empty()) return;
      for (auto& work : batch) work();
    }
  }

  // True for windows whose mirror shows pixels (top-level and surface kinds).
  bool ShowsSurface(HWND hwnd) {
    std::lock_guard lock(stateMutex_);
    return surfaceWindows_.count(hwnd) != 0;
  }
  // Once this clears the mark, the next SurfaceChanged for the window posts a new TakeSurface.
  void SurfaceTaken(HWND hwnd) {
    std::lock_guard lock(stateMutex_);
    pendingSurfaces_.erase(hwnd);
  }

  // ------------------------------------------------ DisplayBackend
  void WindowCreated(HWND window) override {
    // Each creation makes sure the main thread's exit guard exists. It is only armed when the call
    // comes from the main thread.
    ArmParkAtExit();
    auto snapshot = SnapshotWindow(window);
    // The window may already be gone by the time it is snapshotted; then it is not mirrored.
    if (!snapshot) return;
    Kind kind = KindOf(*snapshot);
    // Only these kinds are entered for surface copies, so SurfaceChanged ignores windows that Qt
    // controls draw.
    if (kind == Kind::kTopLevel || kind == Kind::kSurface) {
      std::lock_guard lock(stateMutex_);
      surfaceWindows_.insert(window);
    }
    RECT relative = Relative(*snapshot);
    Post([this, s = *snapshot, relative] { mirrors_->Create(s, relative); });
  }

  void WindowDestroyed(HWND window) override {
    {
      std::lock_guard lock(stateMutex_);
      // Cleared before the destroy work is posted, so no TakeSurface is posted afterwards for a
      // window already gone.
      surfaceWindows_.erase(window);
      pendingSurfaces_.erase(window);
    }
    Post([this, window] { mirrors_->Destroy(window); });
  }

  // The change mask is not used: the whole snapshot is re-applied on every change.
  void WindowChanged(HWND window, unsigned /*changes*/) override {
    auto snapshot = SnapshotWindow(window);
    if (!snapshot) return;
    ControlInfo info;
    bool haveInfo = false;
    // Control state is read with the control's messages, only on its own
    // thread (a change made from another thread brings text, geometry and
    // flags; the control's own messages follow on its thread).
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
      info = ReadControl(window, KindOf(*snapshot));
      // For kinds without control state this stays false, and Update keeps the info it had.
      haveInfo = info.valid;
    }
    RECT relative = Relative(*snapshot);
    Post([this, s = *snapshot, relative, info = std::move(info), haveInfo] {
      mirrors_->Update(s, relative, info, haveInfo);
    });
  }

  // The changed area is not used: TakeSurface copies the whole surface.
  void SurfaceChanged(HWND window, const RECT& /*area*/) override {
    {
      std::lock_guard lock(stateMutex_);
      if (stopped_ || surfaceWindows_.count(window) == 0) return;
      // At most one TakeSurface is queued per window. Later changes before it runs are covered
      // because it reads the pixels only when it runs.
      if (!pendingSurfaces_.insert(window).second) return;  // the GUI thread has not taken it yet
    }
    Post([this, window] { mirrors_->TakeSurface(window); });
  }

  std::optional<int> MessageBox(HWND owner, const std::string& text, const std::string& caption,
                                UINT type) override {
    if (offscreen_) return std::nullopt;  // nobody can answer: the script does
    // Zero means not answered yet. Every button ID used below is non-zero.
    auto answer = std::make_shared<std::atomic<int>>(0);
    // The box runs modally on the GUI thread. The calling thread stays in WaitPumping meanwhile.
    Post([text, caption, type, answer] {
      QMessageBox box;
      box.setWindowTitle(QString::fromUtf8(caption.c_str()));
      box.setText(QString::fromUtf8(text.c_str()));
      switch (type & MB_ICONMASK) {
        case MB_ICONHAND:
          box.setIcon(QMessageBox::Critical);
          break;
        case MB_ICONQUESTION:
          box.setIcon(QMessageBox::Question);
          break;
        case MB_ICONEXCLAMATION:
          box.setIcon(QMessageBox::Warning);
          break;
        case MB_ICONASTERISK:
          box.setIcon(QMessageBox::Information);
          break;
        default:
          break;
      }
      struct Choice {
        QMessageBox::StandardButton button;
        int id;
      };
      std::vector<Choice> choices;
      // Button sets not listed here, MB_ABORTRETRYIGNORE among them, get a single OK button.
      switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
          choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
          break;
        case MB_YESNO:
          choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
          break;
        case MB_YESNOCANCEL:
          choices = {{QMessageBox::Yes, IDYES},
                     {QMessageBox::No, IDNO},
                     {QMessageBox::Cancel, IDCANCEL}};
          break;
        case MB_RETRYCANCEL:
          choices = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
          break;
        default:
          choices = {{QMessageBox::Ok, IDOK}};
          break;
      }
      for (const Choice& c : choices) box.addButton(c.button);
      // For example, MB_YESNO | MB_DEFBUTTON2 gives index 1, so No is the default. MB_DEFBUTTON3
      // with only two buttons gives index 2, which fails the check below, so Qt keeps its own
      // default.
      int defaultIndex = (type & MB_DEFMASK) == MB_DEFBUTTON2   ? 1
                         : (type & MB_DEFMASK) == MB_DEFBUTTON3 ? 2
                                                                : 0;
      if (defaultIndex < static_cast<int>(choices.size()))
        box.setDefaultButton(choices[defaultIndex].button);
      box.setWindowModality(Qt::ApplicationModal);
      int pressed = box.exec();
      int id = choices.back().id;  // closing the box is the last (cancel-like) choice
      for (const Choice& c : choices) {
        if (pressed == c.button) id = c.id;
      }
      answer->store(id);
    });
    WaitPumping(owner, [&] { return answer->load() != 0; });
    return answer->load();
  }

  std::optional<std::string> FileDialog(HWND owner, const std::string& title,
                                        bool save) override {
    if (offscreen_) return std::nullopt;
    // The string is written before the flag is stored, and the waiting thread reads it only after
    // seeing the flag.
    auto result = std::make_shared<std::pair<std::atomic<bool>, std::string>>();
    Post([title, save, result] {
      // A cancelled dialog returns an empty string, which the interface treats as cancelled.
      QString chosen = save ? QFileDialog::getSaveFileName(nullptr, QString::fromUtf8(title.c_str()))
                            : QFileDialog::getOpenFileName(nullptr, QString::fromUtf8(title.c_str()));
      result->second = chosen.toStdString();
      result->first.store(true);
    });
    WaitPumping(owner, [&] { return result->first.load(); });
    return result->second;
  }

  bool SaveScreenshot(HWND window, const std::string& path) override {
    bool saved = false;
    // The image is rendered with a drawn title bar. After Park, Run does nothing and the result
    // stays false.
    Run([&] {
      QImage image = mirrors_->Render(window, true);
      saved = !image.isNull() && image.save(QString::fromStdString(path), "PNG");
    });
    return saved;
  }

  std::optional<SurfaceSnapshot> RenderWindow(HWND window) override {
    std::optional<SurfaceSnapshot> out;
    Run([&] {
      QImage image = mirrors_->Render(window, false);
      if (image.isNull()) return;
      // In RGB32 each pixel is 0xffRRGGBB. The mask below clears the top byte to give the
      // 0x00RRGGBB layout of SurfaceSnapshot.
      image = image.convertToFormat(QImage::Format_RGB32);
      SurfaceSnapshot s;
      s.width = image.width();
      s.height = image.height();
      s.pixels.resize(static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
      for (int y = 0; y < s.height; ++y) {
        auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < s.width; ++x) s.pixels[static_cast<size_t>(y) * s.width + x] = row[x] & 0xFFFFFF;
      }
      out = std::move(s);
    });
    return out;
  }

  std::optional<RECT> ShownRect(HWND window) override {
    std::optional<RECT> out;
    Run([&] {
      Mirror* m = mirrors_->Find(window);
      if (m == nullptr || m->widget == nullptr) return;
      QWidget* top = m->widget->window();
      // For the top-level widget itself the origin is (0,0) and the rectangle is its whole size.
      QPoint origin = m->widget->mapTo(top, QPoint(0, 0));
      out = RECT{origin.x(), origin.y(), origin.x() + m->widget->width(),
                 origin.y() + m->widget->height()};
    });
    return out;
  }

  // Returns -1 when the window has no widget. Otherwise it counts characters of the text, mnemonic
  // '&' removed, that the widget's font cannot draw; spaces are skipped. For example, "&Open"
  // checks the four characters of "Open".
  int MissingGlyphs(HWND window) override {
    int missing = -1;
    Run([&] {
      Mirror* m = mirrors_->Find(window);
      if (m == nullptr || m->widget == nullptr) return;
      missing = 0;
      QFont font = m->widget->font();
      QRawFont latin = QRawFont::fromFont(font);
      QRawFont han = QRawFont::fromFont(font, QFontDatabase::SimplifiedChinese);
      for (char32_t ch : PlainText(m->snapshot.text).toUcs4()) {
        if (ch == U' ') continue;
        // Characters from 0x2E80 to 0x9FFF are checked against the font resolved for Simplified
        // Chinese; all others against the font as it stands.
        bool cjk = ch >= 0x2E80 && ch <= 0x9FFF;
        const QRawFont& raw = cjk ? han : latin;
        // An invalid raw font counts every character checked against it as missing.
        if (!raw.isValid() || !raw.supportsCharacter(ch)) ++missing;
      }
    });
    return missing;
  }

  bool ClickShown(HWND window) override { return Click(window, std::nullopt); }

  bool ClickShownAt(HWND window, POINT point) override { return Click(window, point); }

 private:
  // Press and release of the left button on the widget, as Qt delivers a
  // person's click: at `point` in the widget, or at its centre.
  bool Click(HWND window, std::optional<POINT> point) {
    bool clicked = false;
    Run([&] {
      Mirror* m = mirrors_->Find(window);
      if (m == nullptr || m->widget == nullptr) return;
      QPointF at = point ? QPointF(point->x, point->y)
                         : QPointF(m->widget->width() / 2.0, m->widget->height() / 2.0);
      QPointF global = m->widget->mapToGlobal(at);
      QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
      QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
      QApplication::sendEvent(m->widget, &press);
      QApplication::sendEvent(m->widget, &release);
      clicked = true;
    });
    return clicked;
  }

  // Turns the window rectangle into the parent's client coordinates. For example, a child at
  // screen left 110, in a parent whose client area starts at 100, gets left 10. Windows without a
  // parent, or whose parent cannot be snapshotted, keep screen coordinates.
  static RECT Relative(const WindowSnapshot& s) {
    RECT r = s.window;
    if (s.parent != nullptr) {
      if (auto parent = SnapshotWindow(s.parent)) {
        OffsetRect(&r, -parent->client.left, -parent->client.top);
      }
    }
    return r;
  }

  // Waits for a dialog on the GUI thread while the calling thread keeps
  // delivering its messages (a modal box does not stop the thread's timers
  // and notifications).
  void WaitPumping(HWND /*owner*/, const std::function<bool()>& done) {
    // Checks for the answer every 10 ms. Meanwhile it dispatches the calling thread's messages.
    while (!done()) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          // WM_QUIT is put back, so the caller's own loop still receives it after the dialog has
          // been answered.
          PostQuitMessage(static_cast<int>(msg.wParam));
          break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      if (!done()) Sleep(10);
    }
  }

  // Work for the GUI thread passes through work_ (under stateMutex_); the
  // event file descriptor only wakes the thread. Nothing of Qt's is
  // touched by other threads.
  void WakeGuiThread() {
    std::uint64_t one = 1;
    // eventfd adds the values written, so several writes before RunPosted reads cost a single
    // wake-up. The write result is not checked.
    [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof(one));
  }
  // Non-blocking, so RunPosted's drain loop stops once the counter reaches zero.
  int wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Guarded by stateMutex_, as are stopped_, surfaceWindows_ and pendingSurfaces_.
  std::deque<std::function<void()>> work_;
  std::thread thread_;
  // Used only to block the parked GUI thread forever. Nothing ever notifies parkForever_.
  std::mutex parkMutex_;
  std::condition_variable parkForever_;
  Mirrors* mirrors_ = nullptr;
  bool offscreen_ = false;
  std::mutex stateMutex_;
  bool stopped_ = false;
  // Windows whose mirror shows pixels; SurfaceChanged ignores all others.
  std::unordered_set<HWND> surfaceWindows_;
  // Windows with a TakeSurface posted that has not yet run.
  std::unordered_set<HWND> pendingSurfaces_;
};

// ------------------------------------------------------------ Mirrors

void Mirrors::Create(const WindowSnapshot& snapshot, RECT relative) {
  // Top-level windows get no Qt parent, so each becomes a Qt window of its own. When a child's
  // parent mirror is missing, the new Mirror is simply discarded.
  auto m = std::make_unique<Mirror>();
  m->hwnd = snapshot.hwnd;
  m->kind = KindOf(snapshot);
  m->snapshot = snapshot;
  m->relative = relative;
  QWidget* parent = nullptr;
  if (m->kind != Kind::kTopLevel) {
    Mirror* p = Find(snapshot.parent);
    if (p == nullptr || p->widget == nullptr) return;  // its parent is gone already
    parent = p->widget;
  }
  QWidget* w = nullptr;
  switch (m->kind) {
    case Kind::kTopLevel:
    case Kind::kSurface:
      w = new SurfaceWidget(parent);
      break;
    case Kind::kPush:
      w = new QPushButton(parent);
      break;
    case Kind::kCheck:
      w = new QCheckBox(parent);
      break;
    case Kind::kRadio:
      w = new QRadioButton(parent);
      break;
    case Kind::kGroup:
      w = new QGroupBox(parent);
      break;
    case Kind::kLabel:
      w = new QLabel(parent);
      break;
    case Kind::kLine: {
      auto* frame = new QFrame(parent);
      frame->setFrameShadow(QFrame::Sunken);
      w = frame;
      break;
    }
    case Kind::kEdit:
      w = new QLineEdit(parent);
      break;
    case Kind::kSlider:
      w = new QSlider((snapshot.style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
      break;
    case Kind::kUpDown:
      w = new ArrowsWidget(parent, (snapshot.style & UDS_HORZ) != 0);
      break;
    case Kind::kCombo:
      w = new QComboBox(parent);
      break;
    case Kind::kTab:
      w = new TabsWidget(parent);
      break;
  }
  // Only top-level widgets take keyboard focus, so keys arrive through the top-level's filter.
  // InjectInput then sends them to whichever window of that thread has the layer's focus.
  w->setFocusPolicy(m->kind == Kind::kTopLevel ? Qt::StrongFocus : Qt::NoFocus);
  // Closing a mirrored window must not delete its widget; eventFilter handles Close instead.
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  // Routes every event of the widget through eventFilter, so input reaches the layer and not the
  // Qt control.
  w->installEventFilter(this);
  byWidget_[w] = m->hwnd;
  m->widget = w;
  // The reference is taken before the unique_ptr moves into the map; the Mirror itself does not
  // move.
  Mirror& ref = *m;
  mirrors_[m->hwnd] = std::move(m);
  Apply(ref);
}

void Mirrors::Destroy(HWND hwnd) {
  auto it = mirrors_.find(hwnd);
  if (it == mirrors_.end()) return;
  QWidget* w = it->second->widget;
  mirrors_.erase(it);
  if (w == nullptr) return;
  // Children of this widget belong to windows destroyed with it.
  for (auto i = byWidget_.begin(); i != byWidget_.end();) {
    auto* child = qobject_cast<QWidget*>(i->first);
    if (child != nullptr && (child == w || w->isAncestorOf(child))) {
      auto m = mirrors_.find(i->second);
      if (m != mirrors_.end() && m->second->widget == child) m->second->widget = nullptr;
      i = byWidget_.erase(i);
    } else {
      ++i;
    }
  }
  w->hide();
  // Deleted later rather than at once: a nested loop (ComboPopup's menu) may still be handling an
  // event of this widget further up the stack.
  w->deleteLater();
}

void Mirrors::Update(const WindowSnapshot& snapshot, RECT relative, const ControlInfo& info,
                     bool haveInfo) {
  Mirror* m = Find(snapshot.hwnd);
  // Changes for windows never mirrored or already destroyed are dropped.
  if (m == nullptr) return;
  m->snapshot = snapshot;
  m->relative = relative;
  if (haveInfo) m->info = info;
  Apply(*m);
}

void Mirrors::TakeSurface(HWND hwnd) {
  // The mark is cleared before the pixels are read, so a change made during the copy posts a new
  // TakeSurface rather than being lost.
  display_->SurfaceTaken(hwnd);
  Mirror* m = Find(hwnd);
  if (m == nullptr || m->widget == nullptr) return;
  auto* w = dynamic_cast<SurfaceWidget*>(m->widget);
  if (w == nullptr) return;
  auto surface = SnapshotSurface(hwnd);
  if (!surface || surface->width <= 0 || surface->height <= 0) return;
  // The image is reallocated only when the surface size changes; otherwise its pixels are
  // overwritten in place.
  if (w->image.width() != surface->width || w->image.height() != surface->height) {
    w->image = QImage(surface->width, surface->height, QImage::Format_RGB32);
  }
  for (int y = 0; y < surface->height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(w->image.scanLine(y));
    const std::uint32_t* from = surface->pixels.data() + static_cast<size_t>(y) * surface->width;
    // Sets the top byte so each pixel is opaque in the 0xffRRGGBB layout of Format_RGB32.
    for (int x = 0; x < surface->width; ++x) row[x] = 0xFF000000u | from[x];
  }
  w->update();
}

void Mirrors::Apply(Mirror& m) {
  QWidget* w = m.widget;
  if (w == nullptr) return;
  const WindowSnapshot& s = m.snapshot;
  const ControlInfo& info = m.info;
  if (m.kind == Kind::kTopLevel) {
    w->setWindowTitle(PlainText(s.text));
    // A top-level widget mirrors only the client area, placed at the client's screen position, at
    // least 1x1. Children take their rectangle relative to the parent; for example, {10,20,110,45}
    // gives geometry 10,20 with size 100x25.
    w->setFixedSize(std::max<int>(1, s.client.right - s.client.left),
                    std::max<int>(1, s.client.bottom - s.client.top));
    w->move(s.client.left, s.client.top);
  } else {
    const RECT& r = m.relative;
    w->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  w->setEnabled(s.enabled);
  switch (m.kind) {
    case Kind::kPush:
      static_cast<QPushButton*>(w)->setText(Caption(s.text));
      static_cast<QPushButton*>(w)->setDefault((s.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
      break;
    case Kind::kCheck: {
      auto* box = static_cast<QCheckBox*>(w);
      box->setText(Caption(s.text));
      box->setTristate((s.style & BS_TYPEMASK) == BS_3STATE ||
                       (s.style & BS_TYPEMASK) == BS_AUTO3STATE);
      // Until valid control state has arrived, check is 0 and the box shows unchecked.
      box->setCheckState(info.check == BST_CHECKED         ? Qt::Checked
                         : info.check == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                           : Qt::Unchecked);
      break;
    }
    case Kind::kRadio: {
      auto* radio = static_cast<QRadioButton*>(w);
      radio->setAutoExclusive(false);  // the layer keeps the group
      radio->setText(Caption(s.text));
      radio->setChecked(info.check == BST_CHECKED);
      break;
    }
    case Kind::kGroup:
      static_cast<QGroupBox*>(w)->setTitle(Caption(s.text));
      break;
    case Kind::kLabel: {
      auto* label = static_cast<QLabel*>(w);
      label->setText(Caption(s.text));
      // Plain text, so markup characters in a window's text are not read as rich text.
      label->setTextFormat(Qt::PlainText);
      DWORD type = s.style & SS_TYPEMASK;
      Qt::Alignment align = type == SS_CENTER  ? Qt::AlignHCenter
                            : type == SS_RIGHT ? Qt::AlignRight
                                               : Qt::AlignLeft;
      label->setAlignment(align | Qt::AlignTop);
      // Only the plain left, centre and right styles wrap; other static types, such as
      // SS_LEFTNOWORDWRAP, stay on one line.
      label->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
      label->setFrameStyle((s.exStyle & (WS_EX_STATICEDGE | WS_EX_CLIENTEDGE)) ||
                                   (s.style & WS_BORDER)
                               ? QFrame::Panel | QFrame::Sunken
                               : QFrame::NoFrame);
      break;
    }
    case Kind::kLine: {
      auto* frame = static_cast<QFrame*>(w);
      DWORD type = s.style & SS_TYPEMASK;
      frame->setFrameShape(type == SS_ETCHEDHORZ   ? QFrame::HLine
                           : type == SS_ETCHEDVERT ? QFrame::VLine
                                                   : QFrame::Box);
      break;
    }
    case Kind::kEdit: {
      auto* edit = static_cast<QLineEdit*>(w);
      QString text = QString::fromUtf8(s.text.c_str());
      // The text is only set when it differs, so the line edit's cursor and selection are not
      // reset by changes that leave the text alone.
      if (edit->text() != text) edit->setText(text);
      edit->setReadOnly((s.style & ES_READONLY) != 0);
      edit->setEchoMode((s.style & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
      edit->setFrame((s.style & WS_BORDER) || (s.exStyle & WS_EX_CLIENTEDGE));
      break;
    }
    case Kind::kSlider: {
      auto* slider = static_cast<QSlider*>(w);
      if (info.valid) {
        // The maximum is raised to the minimum when smaller. For example, min 10 with max 5 gives
        // the range 10..10.
        slider->setRange(info.min, std::max(info.min, info.max));
        slider->setValue(info.pos);
      }
      slider->setTickPosition((s.style & TBS_NOTICKS) ? QSlider::NoTicks : QSlider::TicksBelow);
      break;
    }
    case Kind::kCombo: {
      auto* combo = static_cast<QComboBox*>(w);
      if (info.valid) {
        QStringList items;
        for (const std::string& item : info.items) items << QString::fromUtf8(item.c_str());
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
        // The list is rebuilt only when the entries differ, so repeated updates do not clear and
        // refill the combo box.
        if (shown != items) {
          combo->clear();
          combo->addItems(items);
        }
        combo->setCurrentIndex(info.selection);
      }
      break;
    }
    case Kind::kTab:
      if (info.valid) static_cast<TabsWidget*>(w)->info = info;
      w->update();
      break;
    default:
      break;
  }
  bool visible = s.visible;
  if (m.kind == Kind::kTopLevel) {
    // A top-level widget is shown or hidden only when that differs from what Qt already shows;
    // children are set every time.
    if (visible && !w->isVisible()) {
      w->show();
    } else if (!visible && w->isVisible()) {
      w->hide();
    }
  } else {
    w->setVisible(visible);
  }
}

// A child widget covers the window rectangle, while a top-level widget covers only the client
// area, so the origin is chosen to match. For example, a client at (200,150) with local (5,7)
// gives (205,157). (-1,-1) when the window cannot be snapshotted.
POINT Mirrors::ScreenPoint(HWND hwnd, QPoint local) {
  auto s = SnapshotWindow(hwnd);
  if (!s) return POINT{-1, -1};
  const RECT& origin = (s->style & WS_CHILD) ? s->window : s->client;
  return POINT{origin.left + local.x(), origin.top + local.y()};
}

// A click at the field's centre makes the layer open its own drop list. A Qt menu then stands in
// for that list in a nested event loop. The mirror is looked up again afterwards, because the
// window may have been destroyed while the menu was open.
void Mirrors::ComboPopup(Mirror& m) {
  HWND hwnd = m.hwnd;
  POINT field = ScreenPoint(hwnd, QPoint(m.widget->width() / 2, m.widget->height() / 2));
  InjectInput(InputEvent{InputEvent::kMouseDown, field});
  InjectInput(InputEvent{InputEvent::kMouseUp, field});
  QMenu menu;
  for (int i = 0; i < static_cast<int>(m.info.items.size()); ++i) {
    QAction* action = menu.addAction(QString::fromUtf8(m.info.items[i].c_str()));
    action->setData(i);
    action->setCheckable(true);
    action->setChecked(i == m.info.selection);
  }
  menu.setMinimumWidth(m.widget->width());
  QAction* picked = menu.exec(m.widget->mapToGlobal(QPoint(0, m.widget->height())));
  Mirror* still = Find(hwnd);
  if (still == nullptr) return;
  if (picked != nullptr) {
    // The entry in the list the layer opened below the field.
    auto s = SnapshotWindow(hwnd);
    if (!s) return;
    int index = picked->data().toInt();
    // At least 1, so a zero or failed item height still gives distinct points.
    int itemHeight = std::max(1, still->info.itemHeight);
    // Assumes the entries lie directly under the window rectangle. For example, bottom 300, item
    // height 16 and index 2 give y = 300 + 32 + 8 = 340.
    POINT item{(s->window.left + s->window.right) / 2,
               s->window.bottom + index * itemHeight + itemHeight / 2};
    InjectInput(InputEvent{InputEvent::kMouseDown, item});
    InjectInput(InputEvent{InputEvent::kMouseUp, item});
  } else {
    // When the menu is dismissed without a choice, Escape is sent to close the layer's list.
    InputEvent escape{InputEvent::kKeyDown, {}, VK_ESCAPE};
    InjectInput(escape, hwnd);
    escape.kind = InputEvent::kKeyUp;
    InjectInput(escape, hwnd);
  }
}

// Returns true to swallow each input event, so the Qt widgets never change from input; what the
// layer's controls do comes back through Update. Only the left button counts, a move only while it
// is held, and a double-click is sent as another press.
bool Mirrors::eventFilter(QObject* object, QEvent* event) {
  auto it = byWidget_.find(object);
  if (it == byWidget_.end()) return false;
  HWND hwnd = it->second;
  Mirror* m = Find(hwnd);
  if (m == nullptr) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (event->type() != QEvent::MouseMove && mouse->button() != Qt::LeftButton) return true;
      if (event->type() == QEvent::MouseMove && !(mouse->buttons() & Qt::LeftButton)) return true;
      // A combo box opens its popup on press and swallows every other mouse event, so the layer
      // does not get a second press and release.
      if (m->kind == Kind::kCombo) {
        if (event->type() == QEvent::MouseButtonPress) ComboPopup(*m);
        return true;
      }
      InputEvent input{};
      input.kind = event->type() == QEvent::MouseButtonRelease ? InputEvent::kMouseUp
                   : event->type() == QEvent::MouseMove        ? InputEvent::kMouseMove
                                                               : InputEvent::kMouseDown;
      // The position is relative to the widget, so ScreenPoint converts it with the window's own
      // origin.
      input.point = ScreenPoint(hwnd, mouse->position().toPoint());
      InjectInput(input);
      return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(event);
      bool down = event->type() == QEvent::KeyPress;
      bool alt = (key->modifiers() & Qt::AltModifier) != 0;
      // Known keys go down and up as virtual keys. Other keys send their printable characters
      // (0x20 and above) only on press, and their releases are dropped.
      if (UINT vk = VirtualKeyOf(key->key())) {
        InjectInput(InputEvent{down ? InputEvent::kKeyDown : InputEvent::kKeyUp, {}, vk, alt},
                    hwnd);
      } else if (down) {
        for (char32_t ch : key->text().toUcs4()) {
          if (ch >= 0x20) InjectInput(InputEvent{InputEvent::kChar, {}, ch, alt}, hwnd);
        }
      }
      return true;
    }
    // Wheel and context-menu events are swallowed, so the Qt widgets never act on them.
    case QEvent::Wheel:
    case QEvent::ContextMenu:
      return true;
    case QEvent::Close:
      if (m->kind == Kind::kTopLevel) {
        // The close box of the real window: what the layer's own close box
        // sends, unless the window is disabled behind a modal one.
        event->ignore();
        if (m->snapshot.enabled) PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
      }
      // Close events for child widgets pass on to Qt unchanged.
      return false;
    default:
      return false;
  }
}

QImage Mirrors::Render(HWND hwnd, bool withCaption) {
  Mirror* m = Find(hwnd);
  if (m == nullptr || m->widget == nullptr) return QImage();
  // grab renders the widget together with its child widgets as they are shown.
  QImage body = m->widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (!withCaption || m->kind != Kind::kTopLevel ||
      (m->snapshot.style & WS_CAPTION) != WS_CAPTION) {
    return body;
  }
  // A plain title bar above the client area, so a screenshot names its window.
  const int caption = 22;
  // A 1-pixel border on the left, right and bottom, with the bar on top. For example, a 300x200
  // body gives a 302x223 image with the body at (1,22).
  QImage framed(body.width() + 2, body.height() + caption + 1, QImage::Format_RGB32);
  framed.fill(QColor(0x40, 0x58, 0x80));
  QPainter painter(&framed);
  painter.drawImage(1, caption, body);
  painter.setPen(Qt::white);
  QFont font = QApplication::font();
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(8, 0, framed.width() - 16, caption), Qt::AlignVCenter | Qt::AlignLeft,
                   PlainText(m->snapshot.text));
  return framed;
}

// The single display, created by VireoCreateQtDisplayBackend and never deleted.
QtDisplay* display = nullptr;

// The program's exit parks the GUI thread before any static object goes:
// a thread-local object of the main thread is destroyed by exit() ahead of
// every exit handler and static destructor (Qt's caches included, whichever
// were created last). The exit handler below covers an exit from another
// thread.
struct ParkAtExit {
  // Runs when the main thread's thread-local objects are destroyed during exit, ahead of every
  // exit handler.
  ~ParkAtExit() {
    quietQt.store(true);
    if (display != nullptr) display->Park();
  }
};

void ArmParkAtExit() {
  // On Linux only the process's main thread has a thread ID equal to the process ID, so only that
  // thread gets the guard.
  if (gettid() == getpid()) {
    static thread_local ParkAtExit guard;
    (void)&guard;
  }
}

}  // namespace

}  // namespace vireo::user

// Creates the display once and returns the same object on every later call.
extern "C" __attribute__((visibility("default"))) vireo::user::DisplayBackend*
VireoCreateQtDisplayBackend() {
  using vireo::user::display;
  // Arms the main thread's guard here too, in case no window has been created yet.
  vireo::user::ArmParkAtExit();
  if (display == nullptr) {
    display = new vireo::user::QtDisplay;
    // The GUI thread ends with the program, before static objects go.
    std::atexit([] {
      vireo::user::quietQt.store(true);
      display->Park();
    });
  }
  return display;
}
