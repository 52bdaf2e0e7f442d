// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/log.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <vector>

#include "foundation/application.h"
#include "foundation/configuration.h"
#include "foundation/exceptions.h"
#include "foundation/file.h"
#include "foundation/os_clock.h"
#include "foundation/string_list.h"
#include "foundation/strings.h"

namespace Log {

namespace {

constexpr const char* Bom = "\xEF\xBB\xBF";

// Read without the lock by every caller: the enabled set (Is_Enabled), the set a line
// must meet to be written (the enabled set while a file is open, else empty), the
// Debug category and the generation of the settings.
std::atomic<Category> the_categories{No_Categories};
std::atomic<Category> the_write_mask{No_Categories};
std::atomic<Category> the_debug_category{No_Categories};
std::atomic<std::uint32_t> the_generation{1};
std::atomic<bool> the_logging_is_active{false};

// The monitor that owns the file; Lookup_Category takes it shared, all else exclusive.
class Guarded {
 public:
  // Identity: the first header line's text after the mark.
  bool Open(const Configuration::Section_Handle& file_section, const Configuration::Section_Handle& filter_section,
            const std::string& identity);
  void Close();
  void Write_Line(const std::string& text);
  Category Lookup_Category(const std::string& readable_name);
  void Flush();

 private:
  bool Write_Text(const std::string& text);  // false when the file refused it
  void Roll_Over();

  std::shared_mutex lock_;
  std::FILE* file_ = nullptr;
  std::string primary_filename_;
  std::string secondary_filename_;
  std::uint64_t maximum_size_ = Unlimited;
  std::uint64_t current_size_ = 0;
  bool flush_after_write_ = Default_Flush_After_Write;
  bool multiple_files_ = Default_Multiple_Files;
  std::vector<std::string> category_names_;
};

// Never destroyed: closing code that runs while the process ends may still log.
Guarded& The_Guarded() {
  static Guarded& the_guarded = *new Guarded;
  return the_guarded;
}

// A text made safe for one line of the file: every control character but the tab is
// written as an escape, so that no text can start a line of its own.
std::string Escaped(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (static_cast<unsigned char>(text[i]) >= 32 || text[i] == '\t')) ++i;
  if (i == text.size()) return text;
  std::string result = text.substr(0, i);
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 32 || c == '\t') {
      result += static_cast<char>(c);
    } else if (c == '\n') {
      result += "\\n";
    } else if (c == '\r') {
      result += "\\r";
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      result += escape;
    }
  }
  return result;
}

// The calling thread's kernel identifier, eight decimal digits.
const std::string& Thread_Tag() {
  thread_local const std::string tag = [] {
    char text[32];
    std::snprintf(text, sizeof text, "%08ld", static_cast<long>(::syscall(SYS_gettid)));
    const std::string all = text;
    return all.substr(all.size() - 8);
  }();
  return tag;
}

// The local time of day in seconds since midnight, to the nearest 1/16384 s, with four
// decimals and a blank in front: " 45296.1234".
std::string Time_Of_Day_Image() {
  using namespace std::chrono;
  const auto now = Os::Clock::Now();
  const std::int64_t local_ns =
      duration_cast<nanoseconds>(now.time_since_epoch()).count() + Os::Clock::Utc_Offset(now).count() * 1'000'000'000;
  constexpr std::int64_t Day_ns = std::int64_t{86'400} * 1'000'000'000;
  std::int64_t of_day = local_ns % Day_ns;
  if (of_day < 0) of_day += Day_ns;
  const std::int64_t ticks = (of_day * 16384 + 500'000'000) / 1'000'000'000;
  char text[32];
  std::snprintf(text, sizeof text, " %.4f", static_cast<double>(ticks) / 16384.0);
  return text;
}

// Name with Suffix inserted before the last '.' of its file name (not of its folders),
// or appended when the file name has none.
std::string Inserted_Before_Extension(const std::string& name, const std::string& suffix) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

std::string Multiple_File_Name(const std::string& name, std::string date_and_time) {
  for (char& c : date_and_time) {
    if (c == ':') c = '-';
  }
  return Inserted_Before_Extension(name, "_" + date_and_time);
}

// The filter list reduced: readable names in order, "None" skipped, "All" alone when
// given, no repetition, at most Max_Number_Of_Categories names.
std::vector<std::string> Reduced_Names(const String_List::Item& names) {
  std::vector<std::string> result;
  for (const std::string& name : names) {
    const std::string readable = Strings::Legible_Of(name);
    if (readable == No_Categories_Id) continue;
    if (readable == All_Categories_Id) return {All_Categories_Id};
    bool known = false;
    for (const std::string& existing : result) known = known || existing == readable;
    if (known || result.size() >= static_cast<std::size_t>(Max_Number_Of_Categories)) continue;
    result.push_back(readable);
  }
  return result;
}

// Creates (or empties) a log file for writing, never waiting: a FIFO that nobody reads
// is refused instead of holding the program until somebody does.
std::FILE* Opened_For_Writing(const std::string& name) {
  const int handle = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (handle < 0) return nullptr;
  const int flags = ::fcntl(handle, F_GETFL);
  if (flags < 0 || ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(handle);
    return nullptr;
  }
  std::FILE* file = ::fdopen(handle, "w");
  if (file == nullptr) ::close(handle);
  return file;
}

bool Guarded::Write_Text(const std::string& text) {
  if (file_ == nullptr) return false;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) return false;
  if (std::fputc('\n', file_) == EOF) return false;
  return true;
}

bool Guarded::Open(const Configuration::Section_Handle& file_section,
                   const Configuration::Section_Handle& filter_section, const std::string& identity) {
  std::unique_lock<std::shared_mutex> guard(lock_);
  try {
    const std::string date_and_time = Date_Time::Image();
    multiple_files_ = Configuration::Value_Of(file_section, "Multiple", Default_Multiple_Files);
    flush_after_write_ = Configuration::Value_Of(file_section, "Flush", Default_Flush_After_Write);
    const std::string name = Configuration::Value_Of(file_section, "Name", "");
    if (name.empty()) return false;
    primary_filename_ = multiple_files_ ? Multiple_File_Name(name, date_and_time) : name;
    file_ = Opened_For_Writing(primary_filename_);
    if (file_ == nullptr) return false;
    current_size_ = 0;
    const std::int32_t maximum = Configuration::Value_Of(file_section, "Maximum_Size", std::int32_t{Unlimited});
    maximum_size_ = maximum < 0 ? Default_Maximum_Size : static_cast<std::uint64_t>(maximum);
    if (maximum_size_ != Unlimited) {
      secondary_filename_ = Inserted_Before_Extension(primary_filename_, "_2");
      try {
        File::Delete(secondary_filename_);
      } catch (...) {
      }
    }
    category_names_ = Reduced_Names(Configuration::Value_Of(filter_section, "Categories", String_List::Item{}));
    const bool all = category_names_.size() == 1 && category_names_.front() == All_Categories_Id;
    const Category categories = all ? All_Categories : (Category{1} << category_names_.size()) - 1;

    std::string categories_line;
    if (all) {
      categories_line = "Logging all categories";
    } else if (category_names_.empty()) {
      categories_line = "Logging disabled";
    } else {
      categories_line = "Logging categories = ";
      for (std::size_t i = 0; i < category_names_.size(); ++i) {
        if (i > 0) categories_line += ',';
        categories_line += category_names_[i];
      }
    }
    const bool written =
        Write_Text(Bom + identity) && Write_Text("Log created " + date_and_time) && Write_Text(categories_line);
    if (flush_after_write_) std::fflush(file_);
    if (!written) {
      std::fclose(file_);
      file_ = nullptr;
      return false;
    }
    the_categories.store(categories);
    return true;
  } catch (...) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    return false;
  }
}

void Guarded::Close() {
  std::unique_lock<std::shared_mutex> guard(lock_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  primary_filename_.clear();
  secondary_filename_.clear();
  maximum_size_ = Unlimited;
  current_size_ = 0;
  flush_after_write_ = Default_Flush_After_Write;
  multiple_files_ = Default_Multiple_Files;
  category_names_.clear();
}

void Guarded::Roll_Over() {
  std::fclose(file_);
  file_ = nullptr;
  std::remove(secondary_filename_.c_str());
  std::rename(primary_filename_.c_str(), secondary_filename_.c_str());
  file_ = Opened_For_Writing(primary_filename_);
  if (file_ == nullptr) return;
  Write_Text(Bom + std::string("The log file reached it's maximum size of ") + std::to_string(maximum_size_) +
             " records");
  Write_Text("These records are now stored in the file " + secondary_filename_);
  current_size_ = 2;
}

void Guarded::Write_Line(const std::string& text) {
  std::unique_lock<std::shared_mutex> guard(lock_);
  if (file_ == nullptr) return;
  try {
    if (maximum_size_ != Unlimited && current_size_ >= maximum_size_) {
      Roll_Over();
      if (file_ == nullptr) return;
    }
    std::string line = Time_Of_Day_Image();
    line += " (";
    line += Thread_Tag();
    line += ") => ";
    line += text;
    if (!Write_Text(line)) return;
    if (flush_after_write_ && std::fflush(file_) != 0) return;
    ++current_size_;
  } catch (...) {
    // The line is lost.
  }
}

Category Guarded::Lookup_Category(const std::string& readable_name) {
  std::shared_lock<std::shared_mutex> guard(lock_);
  for (std::size_t k = 0; k < category_names_.size(); ++k) {
    if (category_names_[k] == readable_name) return Category{1} << k;
  }
  return Other_Category;
}

void Guarded::Flush() {
  std::unique_lock<std::shared_mutex> guard(lock_);
  if (file_ != nullptr) std::fflush(file_);
}

// The default settings: logging stays off until the user removes the ';' of Name.
void Write_Default_Settings(const std::string& settings_name) {
  try {
    std::ostringstream out;
    out << Bom << "[File]\n"
        << ";Name        = " << Application::Composure(Application::Name(), "log") << "\n"
        << "Multiple     = " << Strings::Legible_Of(Default_Multiple_Files ? "TRUE" : "FALSE") << "\n"
        << "Maximum_Size = " << Default_Maximum_Size << "\n"
        << "Flush        = " << Strings::Legible_Of(Default_Flush_After_Write ? "TRUE" : "FALSE") << "\n"
        << "\n"
        << "[Filter]\n"
        << "Categories = Data\n";
    File::Write_Whole(settings_name, out.view());
  } catch (...) {
    // Without settings there is no log.
  }
}

void Write_Occurrence(const std::string& reason, std::exception_ptr occurrence) noexcept {
  std::string prefix;
  try {
    if (!reason.empty()) prefix = "Exception: " + Escaped(reason) + "\n";
    std::string information = Exceptions::Information_Of(occurrence);
    if (!information.empty() && information.back() == '\n') information.pop_back();  // the line's own end
    // Only a call stack spans lines of its own; the standard information of an
    // exception without one carries its message, which may hold outside text.
    if (!information.starts_with("Exception: ")) information = Escaped(information);
    The_Guarded().Write_Line(prefix + information);
  } catch (...) {
    try {
      std::string first_name = "unknown exception";
      try {
        if (occurrence) std::rethrow_exception(occurrence);
      } catch (const std::exception& e) {
        first_name = Exceptions::Name_Of(e);
      } catch (...) {
      }
      The_Guarded().Write_Line(prefix + "Log.Write failed for " + first_name);
      The_Guarded().Write_Line(Exceptions::Information_Of(std::current_exception()));
      The_Guarded().Flush();
    } catch (...) {
      try {
        The_Guarded().Write_Line(prefix + " Exception handling failed");
      } catch (...) {
      }
    }
  }
}

bool Writes(Category the_category) { return (the_write_mask.load(std::memory_order_relaxed) & the_category) != 0; }

}  // namespace

void Start() {
  Stop();
  try {
    const std::string settings_name = Application::Composure("Log", "ini");
    // Whatever stands under the name is the user's: the default goes only where nothing
    // is. Settings that cannot be read (a folder or a FIFO in their place, which is never
    // opened) leave the program without its log, which it can do without.
    if (File::Is_Missing(settings_name)) Write_Default_Settings(settings_name);
    if (File::Is_Readable(settings_name)) {
      std::vector<std::string> problems;  // told once the log is open
      const auto settings =
          Configuration::Handle_For(settings_name, [&problems](const std::string& text) { problems.push_back(text); });
      const auto file_section = Configuration::Handle_For(settings, "File");
      const auto filter_section = Configuration::Handle_For(settings, "Filter");
      const std::string identity =
          std::to_string(sizeof(void*) * 8) + " bit " + Application::Name() + " version " + Application::Version();
      const bool active = The_Guarded().Open(file_section, filter_section, identity);
      the_debug_category.store(The_Guarded().Lookup_Category(Debug_Category_Id));
      the_logging_is_active.store(active);
      if (active) the_write_mask.store(the_categories.load());
      for (const std::string& text : problems) {
        if (active) {
          Write("<E> Log - " + text);
        } else {
          std::cerr << Application::Name() << ": " << text << std::endl;
        }
      }
    } else if (!File::Is_Missing(settings_name)) {
      std::cerr << Application::Name() << ": cannot read " << settings_name << ", no log for this run" << std::endl;
    }
  } catch (...) {
    // Logging stays inactive.
  }
  the_generation.fetch_add(1);
}

void Stop() {
  the_write_mask.store(No_Categories);
  the_logging_is_active.store(false);
  the_categories.store(No_Categories);
  the_debug_category.store(No_Categories);
  The_Guarded().Close();
  the_generation.fetch_add(1);
}

std::uint32_t Generation() { return the_generation.load(std::memory_order_acquire); }

Category Lookup(const std::string& the_category) {
  const std::string readable = Strings::Legible_Of(the_category);
  if (Is_Enabled(Debug())) Write("Log.Lookup: Category = " + readable, Debug());
  return The_Guarded().Lookup_Category(readable);
}

bool Is_Enabled(Category the_category) { return (the_categories.load(std::memory_order_relaxed) & the_category) != 0; }

void Write(const std::string& the_string, Category the_category) {
  if (!Writes(the_category)) return;
  try {
    The_Guarded().Write_Line(Escaped(the_string));
  } catch (...) {
  }
}

void Write(const std::string& the_string) { Write(the_string, Debug()); }

void Write(const std::string& reason, std::exception_ptr occurrence) {
  if (!Writes(Debug())) return;
  Write_Occurrence(reason, occurrence);
}

void Write(std::exception_ptr occurrence) { Write(std::string(), occurrence); }

Category Debug() { return the_debug_category.load(std::memory_order_relaxed); }

void Last_Chance_Handler(std::exception_ptr occurrence) {
  try {
    if (the_logging_is_active.load()) {
      Write("LAST CHANCE HANDLER", occurrence);
    } else {
      std::cout << "Last chance handler called before logging was elaborated\n"
                << Exceptions::Information_Of(occurrence) << std::endl;
    }
  } catch (...) {
  }
}

Category Traces::Category_Of() const {
  const std::uint64_t generation = Generation();
  std::uint64_t cached = cache_.load(std::memory_order_relaxed);
  if ((cached >> 32) == generation) return static_cast<Category>(cached);
  const std::string readable = Strings::Legible_Of(id_);
  const Category category = The_Guarded().Lookup_Category(readable);
  // Only the thread that records the look-up reports it.
  if (cache_.compare_exchange_strong(cached, generation << 32 | category) && Log::Is_Enabled(Debug())) {
    Log::Write("Log.Lookup: Category = " + readable, Debug());
  }
  return category;
}

bool Traces::Is_Enabled() const { return Log::Is_Enabled(Category_Of()); }

void Traces::Write(const std::string& message) const {
  const Category category = Category_Of();
  if (!Writes(category)) return;
  Log::Write(std::string(id_) + " - " + message, category);
}

void Traces::Warning(const std::string& message) const {
  if (!Writes(Debug())) return;
  Log::Write("<W> " + std::string(id_) + " - " + message, Debug());
}

void Traces::Error(const std::string& message) const {
  if (!Writes(Debug())) return;
  Log::Write("<E> " + std::string(id_) + " - " + message, Debug());
}

void Traces::Termination(std::exception_ptr occurrence) const { Log::Write("<T> " + std::string(id_), occurrence); }

}  // namespace Log

namespace Date_Time {

std::string Image() {
  try {
    using namespace std::chrono;
    const auto now = Os::Clock::Now();
    const auto local = floor<seconds>(now) + Os::Clock::Utc_Offset(now);
    const auto day = floor<days>(local);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{local - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
  } catch (...) {
    return {};
  }
}

}  // namespace Date_Time
