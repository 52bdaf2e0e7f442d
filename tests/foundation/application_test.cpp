// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/application.h"

#include <gnu/libc-version.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "foundation/file.h"
#include "foundation/os.h"
#include "foundation/os_application.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

// Restores the built-in version resource and language at the end of a test.
struct Resource_Guard {
  ~Resource_Guard() {
    Os::Application::Set_Version_Resource(std::nullopt);
    Os::Application::Set_Language_Id(Os::Application::Default_Language_Id);
  }
};

std::string Current_Folder() { return fs::current_path().string(); }

TEST(Os, IsLinux) {
  EXPECT_EQ(Os::Family(), Os::Family_Name::Linux);
  EXPECT_TRUE(Os::Is_Linux());
  EXPECT_FALSE(Os::Is_Windows());
  EXPECT_FALSE(Os::Is_Osx());
  utsname system{};
  ASSERT_EQ(::uname(&system), 0);
  EXPECT_EQ(Os::Computer_Name(), system.nodename);
}

TEST(Application, DataFolderIsTheCompanyFolderInHome) {
  Fixture::Scratch scratch;
  Application::Start();
  const std::string expected = scratch.Home() + "/.Silver Pelican/Quorvale";
  EXPECT_EQ(Application::Data_Directory(), expected);
  EXPECT_TRUE(File::Directory_Exists(expected));
  EXPECT_EQ(Application::Composure("Log", "ini"), expected + "/Log.ini");
  EXPECT_EQ(Application::Composure("Data"), expected + "/Data");
  EXPECT_FALSE(File::Directory_Exists(expected + "/Data"));
  EXPECT_THROW(Application::Composure("a/b", "ini"), File::Name_Error);
  EXPECT_THROW(Application::Composure("", ""), File::Name_Error);
}

TEST(Application, DataFolderFallsBackToTheWorkingFolder) {
  Fixture::Scratch scratch;
  const std::string home_file = scratch.Write("home-is-a-file", "");
  for (const char* home : {static_cast<const char*>(nullptr), "", home_file.c_str()}) {
    if (home) {
      ::setenv("HOME", home, 1);
    } else {
      ::unsetenv("HOME");
    }
    Application::Start();
    EXPECT_EQ(Application::Data_Directory(), Current_Folder()) << (home ? home : "unset");
    EXPECT_TRUE(Application::Is_Working_Folder());
  }
  ::setenv("HOME", scratch.Home().c_str(), 1);
  Application::Start();
  EXPECT_FALSE(Application::Is_Working_Folder());
}

TEST(Application, AProductWithoutCompanyIsAHiddenFolderInHome) {
  Fixture::Scratch scratch;
  Applications planetarium("", "stellarium");
  EXPECT_EQ(planetarium.Data_Directory(), scratch.Home() + "/.stellarium");
  EXPECT_EQ(planetarium.Composure("config", "ini"), scratch.Home() + "/.stellarium/config.ini");
  Applications both("Company", "Product");
  EXPECT_EQ(both.Data_Directory(), scratch.Home() + "/.Company/Product");
}

TEST(Application, NameAndVersionComeFromTheBuild) {
  EXPECT_EQ(Application::Name(), "Quorvale");
  EXPECT_EQ(Application::Version(), "1.5.3");
  EXPECT_EQ(Os::Application::Fixed_Version(), 0x0001'0005'0003'0000u);
  EXPECT_EQ(Program::Version(), "1.5.3");
  EXPECT_EQ(Program::Fixed_Version(), 1u | 5u << 16 | std::uint64_t{3} << 48);
}

TEST(Application, NameAndVersionFallBackWhenTheResourceLacksThem) {
  Resource_Guard guard;
  const std::string module = Os::Application::Module_Name();
  const std::string stem = module.substr(0, module.rfind('.'));

  Os::Application::Version_Resource fixed_only;
  fixed_only.fixed_version = 0x0001'0005'0003'0000u;
  Os::Application::Set_Version_Resource(fixed_only);
  EXPECT_EQ(Application::Name(), stem);
  EXPECT_EQ(Application::Version(), "1.5/3-0");

  Os::Application::Version_Resource fixed_2_4_0_17;
  fixed_2_4_0_17.fixed_version = 0x0002'0004'0000'0011u;
  Os::Application::Set_Version_Resource(fixed_2_4_0_17);
  EXPECT_EQ(Application::Version(), "2.4/0-17");

  Os::Application::Set_Version_Resource(Os::Application::Version_Resource{});
  EXPECT_EQ(Application::Version(), "no information");
  EXPECT_THROW(Os::Application::Version(), Os::Application::No_Information);
  EXPECT_THROW(Os::Application::Fixed_Version(), Os::Application::No_Information);
}

TEST(Application, VersionStringsAreReadForTheLanguageId) {
  Resource_Guard guard;
  const std::string module = Os::Application::Module_Name();
  EXPECT_EQ(Os::Application::Value_Of("InternalName", module), "Quorvale");
  EXPECT_THROW(Os::Application::Value_Of("InternalName", "other-program"), Os::Application::No_Information);
  EXPECT_THROW(Os::Application::Value_Of("CompanyName", module), Os::Application::No_Information);
  Os::Application::Set_Language_Id(0x040704B0);
  EXPECT_THROW(Os::Application::Value_Of("InternalName", module), Os::Application::No_Information);
  Os::Application::Version_Resource german;
  german.strings["\\StringFileInfo\\040704B0\\InternalName"] = "Quorvale-de";
  Os::Application::Set_Version_Resource(german);
  EXPECT_EQ(Os::Application::Name(), "Quorvale-de");
}

TEST(Application, ModulesAreFoundByAddress) {
  const auto own = Os::Application::Module_From_Address(reinterpret_cast<const void*>(&Current_Folder));
  EXPECT_EQ(Os::Application::Base_Name_Of(own), Os::Application::Module_Name());
  EXPECT_TRUE(File::Exists(Os::Application::Origin_Folder() + Os::Application::Module_Name()));
  EXPECT_TRUE(Os::Application::Origin_Folder().ends_with("/"));
  const auto libc = Os::Application::Module_From_Address(reinterpret_cast<const void*>(&::gnu_get_libc_version));
  EXPECT_NE(Os::Application::Base_Name_Of(libc).find("libc"), std::string::npos);
  EXPECT_THROW(Os::Application::Module_From_Address(reinterpret_cast<const void*>(16)),
               Os::Application::No_Module_Information);
}

// Runs Is_First_Instance in a child process and returns its answer.
bool First_In_Child() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(Os::Application::Is_First_Instance() ? 1 : 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// The lock is in the data folder: a second copy with the same data folder is kept out
// whatever its runtime folder, or none (once only the same runtime folder kept it out).
TEST(Application, OnlyTheFirstInstanceGetsTheLock) {
  Fixture::Scratch scratch;
  Application::Start();
  // A holder process keeps the lock until it reads from the pipe.
  int go[2];
  int ready[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const char answer = Os::Application::Is_First_Instance() ? 'y' : 'n';
    (void)!::write(ready[1], &answer, 1);
    char ignored;
    (void)!::read(go[0], &ignored, 1);
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  EXPECT_TRUE(File::Exists(Application::Composure("Quorvale", "lock")));
  fs::create_directories(scratch.Path("other-run"));
  for (const char* runtime_folder : {"run", "other-run", ""}) {
    SCOPED_TRACE(runtime_folder);
    if (*runtime_folder != '\0') {
      ::setenv("XDG_RUNTIME_DIR", scratch.Path(runtime_folder).c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    EXPECT_FALSE(First_In_Child());
  }
  EXPECT_FALSE(Os::Application::Is_First_Instance());
  (void)!::write(go[1], "x", 1);
  ::waitpid(holder, nullptr, 0);
  EXPECT_TRUE(First_In_Child());
  EXPECT_TRUE(Os::Application::Is_First_Instance());
  EXPECT_FALSE(Os::Application::Is_First_Instance());  // this process holds it now
  for (int fd : {go[0], go[1], ready[0], ready[1]}) ::close(fd);
}

// A data folder in which no file can be made (here the working folder /proc, for want of
// a home) gives way to the runtime folder.
TEST(Application, ADataFolderWithoutRoomForTheLockGivesWayToTheRuntimeFolder) {
  Fixture::Scratch scratch;
  const pid_t child = ::fork();
  if (child == 0) {
    ::unsetenv("HOME");
    if (::chdir("/proc") != 0) ::_exit(2);
    Application::Start();
    ::_exit(Application::Data_Directory() == "/proc" && Os::Application::Is_First_Instance() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_TRUE(File::Exists(scratch.Path("run/Quorvale.lock")));
}

}  // namespace
