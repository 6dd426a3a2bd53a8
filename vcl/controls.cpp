/*
 * Keeps the ownership tree of components and the bounds a control shares with its native widget. A
 * component enters its owner's list when constructed and leaves it when destroyed, so it may be
 * deleted before its owner. ReadProperty only stores bounds; they reach the widget when
 * AttachNative installs it, and later through SetBounds.
 */
#include "vcl/controls.h"

#include <algorithm>

#include "vcl/widget_set.h"

int StreamContext::Integer(const PropertyDescription& property) const {
  if (property.value.kind != PropertyValue::Kind::kInteger) {
    Fail(property, "'" + property.name + "' takes a whole number");
  }
  // Checked on the long long, before the cast narrows it: 1000000 passes, 1000001 is rejected.
  if (property.value.integer < -1'000'000 || property.value.integer > 1'000'000) {
    Fail(property, "'" + property.name + "' is out of range");
  }
  return static_cast<int>(property.value.integer);
}

std::string StreamContext::String(const PropertyDescription& property) const {
  if (property.value.kind != PropertyValue::Kind::kString) {
    Fail(property, "'" + property.name + "' takes a quoted string");
  }
  return property.value.text;
}

std::string StreamContext::Identifier(const PropertyDescription& property) const {
  if (property.value.kind != PropertyValue::Kind::kIdentifier) {
    Fail(property, "'" + property.name + "' takes a name");
  }
  return property.value.text;
}

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  // The owner's teardown loop relies on this: without it the list would never shrink and the same
  // component would be deleted again.
  if (owner_ != nullptr) std::erase(owner_->components_, this);
}

// Reads back() afresh on each turn because each deletion changes the list. A second call finds it
// empty, so a derived destructor may call this before ~TComponent does.
void TComponent::DestroyComponents() {
  while (!components_.empty()) delete components_.back();  // each one unlinks itself
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  const auto it = std::find_if(components_.begin(), components_.end(),
                               [&](const TComponent* c) { return c->Name() == name; });
  return it == components_.end() ? nullptr : *it;
}

TControl::~TControl() = default;

void TControl::SetBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  BoundsChanged();
}

void TControl::BoundsChanged() {
  if (native_) native_->SetBounds(left_, top_, width_, height_);
}

void TControl::AttachNative(std::unique_ptr<vcl::NativeWidget> native) {
  native_ = std::move(native);
  BoundsChanged();
}

void TControl::ReadProperty(const PropertyDescription& property, const StreamContext& context) {
  const std::string& name = property.name;
  if (name == "Left") {
    left_ = context.Integer(property);
  } else if (name == "Top") {
    top_ = context.Integer(property);
  } else if (name == "Width") {
    width_ = context.Integer(property);
  } else if (name == "Height") {
    height_ = context.Integer(property);
  } else if (name == "TabOrder") {
    tabOrder_ = context.Integer(property);
  } else {
    context.Fail(property, "unknown property '" + name + "'");
  }
}
