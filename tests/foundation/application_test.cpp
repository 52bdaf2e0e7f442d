// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/application.h"

#include <gnu/libc-version.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <vector>

#include "foundation/error.h"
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

// What Is_First_Instance answers in a child process that first runs Before: "first",
// "another copy runs", or the message of its refusal.
std::string Lock_Answer_In_Child(const std::function<void()>& before) {
  int ends[2];
  if (::pipe(ends) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    std::string answer;
    try {
      before();
      answer = Os::Application::Is_First_Instance() ? "first" : "another copy runs";
    } catch (const Error::Occurred&) {
      answer = Error::Message();
    } catch (const std::exception& failure) {
      answer = std::string("failed: ") + failure.what();
    }
    (void)!::write(ends[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, count);
  ::close(ends[0]);
  ::waitpid(child, nullptr, 0);
  return answer;
}

// Every entry below a folder, with its kind and permissions.
std::vector<std::string> Entries_Below(const std::string& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const fs::file_status status = entry.symlink_status();
    entries.push_back(entry.path().string() + " " + std::to_string(static_cast<int>(status.type())) + " " +
                      std::to_string(static_cast<int>(status.permissions())));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The lock is taken in the data folder or nowhere: a data folder that refuses it is told
// with what keeps it, the system's reason and what to do, and nothing is made anywhere
// else. Once any of these fell back to the runtime folder, and a second copy with another
// runtime folder ran beside the first and emptied its log; and a file system without locks
// was told as "already running". Permissions bind the child that takes the lock: a test
// that runs as root runs it as nobody, the data folder nobody's; a file or folder "of
// another user's" is then root's (a run as root left it), otherwise the test's own,
// without permissions.
TEST(Application, TheLockIsTakenInTheDataFolderOrItsRefusalSaysWhy) {
  const bool is_root = ::geteuid() == 0;
  const passwd* nobody = ::getpwnam("nobody");
  if (is_root && nobody == nullptr) GTEST_SKIP() << "no user nobody to run as";
  const uid_t user_id = is_root ? nobody->pw_uid : ::geteuid();
  const gid_t group_id = is_root ? nobody->pw_gid : ::getegid();
  // The child runs as the user, in its own home.
  const auto as_the_user = [&] {
    if (is_root && (::setgroups(0, nullptr) != 0 || ::setgid(group_id) != 0 || ::setuid(user_id) != 0)) {
      throw std::runtime_error("cannot run as nobody");
    }
  };
  // A folder the user may not write in: root's (when the test runs as root), else read-only.
  const auto refuse_writing = [is_root](const std::string& folder) {
    if (is_root) {
      fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
      if (::chown(folder.c_str(), 0, 0) != 0) throw std::runtime_error("chown");
    } else {
      fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
    }
  };
  const std::string writable_again = is_root ? "it belongs to root, give it to nobody" : "make it writable";

  struct Case {
    const char* what;
    // Makes the case in the data folder (Data, Lock: the lock file's name), given the
    // scratch folder; what the refusal says.
    std::function<std::string(const std::string& data, const std::string& lock, const Fixture::Scratch&)> make;
    // What the child does before it takes the lock.
    std::function<void(const Fixture::Scratch&)> in_child = [](const Fixture::Scratch&) {};
  };
  const std::vector<Case> cases = {
      {"a symbolic link (which would make the file where it leads)",
       [](const std::string&, const std::string& lock, const Fixture::Scratch& scratch) {
         fs::create_directories(scratch.Path("elsewhere"));
         fs::create_symlink(scratch.Path("elsewhere/Quorvale.lock"), lock);
         return "cannot lock " + lock + " - link to " + scratch.Path("elsewhere/Quorvale.lock") +
                ": not followed - remove the link";
       }},
      {"a folder in its place",
       [](const std::string&, const std::string& lock, const Fixture::Scratch&) {
         fs::create_directories(lock);
         return "cannot lock " + lock + ": no ordinary file - remove it";
       }},
      {"a lock file of another user's",
       [&](const std::string&, const std::string& lock, const Fixture::Scratch&) {
         std::ofstream(lock) << "";
         fs::permissions(lock, is_root ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::none);
         return "cannot lock " + lock + ": permission denied - " +
                (is_root ? "it belongs to root, remove it or give it to nobody" : "remove it, or make it writable");
       }},
      {"a data folder of another user's, or read-only",
       [&](const std::string& data, const std::string&, const Fixture::Scratch&) {
         refuse_writing(data);
         return "cannot write in " + data +
                ": permission denied - Quorvale keeps the mount's position there: " + writable_again;
       }},
      {"a lock file that opens in a folder the user may not write in",
       [&](const std::string& data, const std::string& lock, const Fixture::Scratch&) {
         std::ofstream(lock) << "";
         fs::permissions(lock, fs::perms::all);
         refuse_writing(data);
         return "cannot write in " + data +
                ": permission denied - Quorvale keeps the mount's position there: " + writable_again;
       }},
      {"a working folder the user may not write in, for want of a home folder",
       [&](const std::string&, const std::string&, const Fixture::Scratch& scratch) {
         fs::create_directories(scratch.Path("work"));
         refuse_writing(scratch.Path("work"));
         return "cannot write in " + scratch.Path("work") +
                ": permission denied - Quorvale keeps the mount's position there: give it a home folder it may "
                "write in, or start it from a folder it may write in";
       },
       [](const Fixture::Scratch& scratch) {
         ::unsetenv("HOME");
         if (::chdir(scratch.Path("work").c_str()) != 0) throw std::runtime_error("chdir");
         Application::Start();
         if (!Application::Is_Working_Folder()) throw std::runtime_error("not the working folder");
       }},
      {"a file system without locks (the lock file an earlier run there made)",
       [&](const std::string& data, const std::string& lock, const Fixture::Scratch&) {
         std::ofstream(lock) << "";
         if (::chown(lock.c_str(), user_id, group_id) != 0) throw std::runtime_error("chown");
         return "cannot lock " + lock + ": no locks available - the file system of " + data +
                " takes no locks (a network home without its lock service): start that service, or keep the home "
                "on a local disk";
       },
       [](const Fixture::Scratch&) {
         Os::Application::Set_Lock_For_Tests([](int) {
           errno = ENOLCK;
           return -1;
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture::Scratch scratch;
    Application::Start();
    const std::string data = Application::Data_Directory();
    if (is_root) {
      fs::permissions(scratch.Root(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
      ASSERT_EQ(::chown(data.c_str(), user_id, group_id), 0);
    }
    const std::string lock = data + "/Quorvale.lock";
    const std::string refusal = c.make(data, lock, scratch);
    const std::vector<std::string> before = Entries_Below(scratch.Root());
    EXPECT_EQ(Lock_Answer_In_Child([&] {
                c.in_child(scratch);
                as_the_user();
              }),
              refusal);
    EXPECT_EQ(Entries_Below(scratch.Root()), before);
    // For the scratch folder's removal.
    fs::permissions(scratch.Root(), fs::perms::owner_all, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(scratch.Root())) {
      if (!entry.is_symlink()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    }
  }
}

}  // namespace
