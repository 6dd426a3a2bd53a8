#include "vcl/stdctrls.h"

#include "vcl/forms.h"
#include "vcl/widget_set.h"

void TLabel::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (auto* native = static_cast<vcl::NativeLabel*>(Native())) native->SetCaption(caption_);
}

void TLabel::ReadProperty(const PropertyDescription& property, const StreamContext& context) {
  if (property.name == "Caption") {
    caption_ = context.String(property);
  } else if (property.name == "AutoSize") {
    const std::string value = context.Identifier(property);
    if (value != "True" && value != "False") context.Fail(property, "'AutoSize' is True or False");
    autoSize_ = value == "True";
  } else {
    TControl::ReadProperty(property, context);
  }
}

void TLabel::CreateNative(vcl::NativeWindow& parent) {
  AttachNative(vcl::TheWidgetSet().CreateLabel(parent, *this));
}

void TButton::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (auto* native = static_cast<vcl::NativeButton*>(Native())) native->SetCaption(caption_);
}

void TButton::Click() {
  if (!onClick_) return;
  Application->HandleEvent([&] { onClick_(this); });
}

void TButton::ReadProperty(const PropertyDescription& property, const StreamContext& context) {
  if (property.name == "Caption") {
    caption_ = context.String(property);
  } else if (property.name == "OnClick") {
    onClick_ = context.findMethod(context.Identifier(property));
    if (!onClick_) {
      context.Fail(property, "the form has no method '" + property.value.text + "'");
    }
  } else {
    TControl::ReadProperty(property, context);
  }
}

void TButton::CreateNative(vcl::NativeWindow& parent) {
  AttachNative(vcl::TheWidgetSet().CreateButton(parent, *this));
}
