// The seam between the class library and a native widget set. The library
// keeps all state and logic; a back end only shows that state with native
// widgets, reports user input back, and runs the message loop. Each back end
// defines TheWidgetSet() in its own factory file.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

class TForm;
class TLabel;
class TButton;
class TStringGrid;

namespace vcl {

class NativeWidget {
 public:
  virtual ~NativeWidget() = default;
  virtual void SetBounds(int left, int top, int width, int height) = 0;
};

// Bounds of a window are its designed outer size on the design platform.
class NativeWindow : public NativeWidget {
 public:
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void Show() = 0;
  virtual bool IsShown() const = 0;
};

class NativeLabel : public NativeWidget {
 public:
  virtual void SetCaption(const std::string& caption) = 0;
  // What shows while the pointer rests on the label; empty for nothing.
  virtual void SetHint(const std::string& hint) = 0;
};

class NativeButton : public NativeWidget {
 public:
  virtual void SetCaption(const std::string& caption) = 0;
};

class NativeGrid : public NativeWidget {
 public:
  // The grid's cells, selection or scroll position changed: repaint when
  // the loop next gets to it, so a burst of changes paints once.
  virtual void Invalidate() = 0;
  // How wide `text` is drawn in the grid's font, in client pixels.
  virtual int TextWidth(const std::string& text) const = 0;
};

enum class MessageKind { kInformation, kError };

// The pointer's shape over every window of the program.
enum class Cursor { kDefault, kBusy };

class WidgetSet {
 public:
  virtual ~WidgetSet() = default;

  virtual void Initialize() = 0;
  // Releases what Initialize acquired, once every window is gone.
  virtual void Shutdown() = 0;
  virtual std::unique_ptr<NativeWindow> CreateFormWindow(TForm& form) = 0;
  virtual std::unique_ptr<NativeLabel> CreateLabel(NativeWindow& parent, TLabel& label) = 0;
  virtual std::unique_ptr<NativeButton> CreateButton(NativeWindow& parent, TButton& button) = 0;
  virtual std::unique_ptr<NativeGrid> CreateGrid(NativeWindow& parent, TStringGrid& grid) = 0;

  // A modal box with one OK button; returns once it is dismissed.
  virtual void ShowMessageBox(const std::string& caption, const std::string& text,
                              MessageKind kind) = 0;
  // Shows `mainWindow` and dispatches messages until it is closed.
  virtual void RunMessageLoop(NativeWindow& mainWindow) = 0;
  // Runs `call` on the thread that runs the loop, when its loop (or any loop
  // inside it, a box's included) next gets to it, in the order queued, and
  // wakes it when it waits. Safe from any thread, once
  // Initialize has run; a call still waiting at Shutdown never runs.
  virtual void Queue(std::function<void()> call) = 0;
  virtual void SetCursor(Cursor cursor) = 0;
  // The running program's file, for the application's title.
  virtual std::string ExecutablePath() const = 0;
  // A text resource carried inside the program, or nothing.
  virtual std::optional<std::string> LoadResourceText(const std::string& name) const = 0;

  // Puts text on the system's clipboard for other programs to paste; lines
  // end in "\n" here, and the back end writes them as its platform does.
  virtual void SetClipboardText(const std::string& text) = 0;
};

// The factory methods of a back end whose pieces are each made from their
// control and the native class of the window they go in.
template <class Window, class Label, class Button, class Grid>
class WidgetSetOf : public WidgetSet {
 public:
  std::unique_ptr<NativeWindow> CreateFormWindow(TForm& form) override {
    return std::make_unique<Window>(form);
  }
  std::unique_ptr<NativeLabel> CreateLabel(NativeWindow& parent, TLabel& label) override {
    return std::make_unique<Label>(dynamic_cast<Window&>(parent), label);
  }
  std::unique_ptr<NativeButton> CreateButton(NativeWindow& parent, TButton& button) override {
    return std::make_unique<Button>(dynamic_cast<Window&>(parent), button);
  }
  std::unique_ptr<NativeGrid> CreateGrid(NativeWindow& parent, TStringGrid& grid) override {
    return std::make_unique<Grid>(dynamic_cast<Window&>(parent), grid);
  }
};

WidgetSet& TheWidgetSet();

// A back end's widget set, made on first use and never destroyed: the
// application object reaches it from its own destructor at exit, after other
// statics may be gone.
template <class Set>
WidgetSet& Instance() {
  static auto* widgetSet = new Set;
  return *widgetSet;
}

}  // namespace vcl
