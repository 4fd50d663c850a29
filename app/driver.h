// Driver adjustments: the choices the show makes for the driver it runs on,
// in one table (DriverAdjustments). Each row says what it detects, what it
// applies and the log line it writes when applied (none for most), and runs
// at one stage of opening the window:
//
//   Process  before the show's window opens, when the driver has not yet
//            read its options from the environment (ShowOpenWindow)
//   Window   while CreateDemoWindow chooses the window's buffers
//   Context  after the extension check (GLINITEXT, ShowOpenWindow)
//   WarmUp   around the warm-up's frames (WarmUpShow, app/timeline.cpp)
//
// ApplyDriverAdjustments(stage) runs the rows of one stage in table order:
// for each row whose detect() holds, apply() and then the log line. The
// rows, and why each exists, are in app/driver.cpp and in the "Driver
// adjustments" section of docs/architecture.md.
#pragma once

#include <span>

enum class DriverStage { Process, Window, Context, WarmUp };

struct DriverAdjustment {
  const char* name;
  DriverStage stage;
  bool (*detect)();
  void (*apply)();
  const char* log;  // written after apply(); null: none
};

std::span<const DriverAdjustment> DriverAdjustments();
void ApplyDriverAdjustments(DriverStage stage);

// The environment variable and value of the "approximate trilinear
// filtering" row.
inline constexpr const char* DRIVER_GALLIVM_PERF = "brilinear,rho_approx";
