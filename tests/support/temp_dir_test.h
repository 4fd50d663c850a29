// A fixture whose tests each have a folder of their own, NAME-PID under the
// system's temporary folder, made before the test and removed after it, and
// the ways the tool tests run a program of the show's folder in it.
#pragma once

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

class TempDirTest : public ::testing::Test {
 protected:
  // `tool` is the program Run and RunStdout start (empty when the fixture
  // runs none or several).
  explicit TempDirTest(std::string name, std::string tool = {});
  void SetUp() override;
  void TearDown() override;

  // Writes `text` to the file `name` in the folder; the file's path.
  std::string Write(const std::string& name, const std::string& text) const;
  // The bytes of the file `name` in the folder (empty when it cannot be read).
  std::string Read(const std::string& name) const;
  // The tool with `args`, started in the folder: standard output and
  // standard error together.
  ProcessResult Run(const std::vector<std::string>& args) const;
  // The same with standard output alone (standard error dropped by a shell).
  ProcessResult RunStdout(const std::vector<std::string>& args) const;
  // `tool` with `args`, started in the folder with no display and no sound
  // device, stopped after 120 s.
  ProcessResult RunHeadless(const std::string& tool, std::vector<std::string> args) const;

  std::filesystem::path dir_;

 private:
  std::string name_, tool_;
};
