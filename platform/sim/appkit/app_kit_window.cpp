#include "platform/app_kit_window.h"

#include <sstream>

namespace platform {

namespace {

// The standard window background: an opaque light grey.
constexpr Color windowBackgroundColor{0.93, 0.93, 0.93, 1};

std::string yesNo(bool value) { return value ? "YES" : "NO"; }

}  // namespace

Color Color::clearColor() { return {}; }

Color Color::withAlphaComponent(double newAlpha) const {
  Color color = *this;
  color.alpha = newAlpha;
  return color;
}

View::~View() {
  if (window_ != nullptr) window_->setContentView(nullptr);
}

Window* View::window() const { return window_; }

Window::Window(WindowNumber number) : number_(number), backgroundColor_(windowBackgroundColor) {}

Window::~Window() { setContentView(nullptr); }

void Window::setContentView(View* view) {
  if (view == contentView_) return;
  if (contentView_ != nullptr) contentView_->window_ = nullptr;
  if (view != nullptr && view->window_ != nullptr) view->window_->setContentView(nullptr);
  contentView_ = view;
  if (view != nullptr) view->window_ = this;
}

View* Window::contentView() const { return contentView_; }

WindowNumber Window::windowNumber() const {
  record_.push_back("windowNumber");
  return number_;
}

void Window::setOpaque(bool opaque) {
  record_.push_back("setOpaque:" + yesNo(opaque));
  opaque_ = opaque;
}

bool Window::isOpaque() const { return opaque_; }

void Window::setBackgroundColor(const Color& color) {
  std::ostringstream text;
  text << "setBackgroundColor:" << color.red << ' ' << color.green << ' ' << color.blue << ' '
       << color.alpha;
  record_.push_back(text.str());
  backgroundColor_ = color;
}

Color Window::backgroundColor() const { return backgroundColor_; }

void Window::setHasShadow(bool hasShadow) {
  record_.push_back("setHasShadow:" + yesNo(hasShadow));
  hasShadow_ = hasShadow;
}

bool Window::hasShadow() const { return hasShadow_; }

void Window::invalidateShadow() { record_.push_back("invalidateShadow"); }

const std::vector<std::string>& Window::record() const { return record_; }

}  // namespace platform
