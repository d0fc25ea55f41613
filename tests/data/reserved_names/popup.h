#pragma once
// A class-scope constant with a reserved name.
class Popup {
 public:
  static constexpr int _WIDTH = 640;
};
