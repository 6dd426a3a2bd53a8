// Components and controls: ownership, names, bounds, and the hook through
// which a form description sets their properties.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/form_description.h"

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

namespace vcl {
class NativeWidget;
class NativeWindow;
}  // namespace vcl

// Where a component's description came from and what its form publishes,
// so a rejected property can name its line and events can find handlers.
struct StreamContext {
  const std::string& sourceName;
  std::function<TNotifyEvent(const std::string& methodName)> findMethod;

  [[noreturn]] void Fail(const PropertyDescription& property, const std::string& what) const {
    throw DescriptionError(sourceName, property.line, what);
  }
  int Integer(const PropertyDescription& property) const;
  std::string String(const PropertyDescription& property) const;
  std::string Identifier(const PropertyDescription& property) const;
};

// Owns the components created with it as their owner and destroys them with
// itself, newest first.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TComponent* Owner() const { return owner_; }
  TComponent* FindComponent(const std::string& name) const;
  const std::vector<TComponent*>& Components() const { return components_; }

 protected:
  // For owners whose own teardown must follow their components', such as a
  // window that its controls' native widgets live in.
  void DestroyComponents();

 private:
  std::string name_;
  TComponent* owner_;
  std::vector<TComponent*> components_;
};

class TControl : public TComponent {
 public:
  using TComponent::TComponent;
  ~TControl() override;

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetBounds(int left, int top, int width, int height);
  int TabOrder() const { return tabOrder_; }

  // Sets one described property; anything the control does not know is an
  // error naming the line, so a typo in a layout never passes unnoticed.
  virtual void ReadProperty(const PropertyDescription& property, const StreamContext& context);

  // Builds the native counterpart inside `parent` from the current state.
  virtual void CreateNative(vcl::NativeWindow& parent) = 0;
  vcl::NativeWidget* Native() const { return native_.get(); }

 protected:
  void AttachNative(std::unique_ptr<vcl::NativeWidget> native);
  virtual void BoundsChanged();

 private:
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
  int tabOrder_ = -1;
  std::unique_ptr<vcl::NativeWidget> native_;
};
