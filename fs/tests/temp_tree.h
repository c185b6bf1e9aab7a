#pragma once
// A temporary directory tree for tests, removed with everything in it when
// the object goes out of scope.

#include <string>
#include <string_view>

namespace fs_test {

class temp_tree {
 public:
  temp_tree();
  ~temp_tree();
  temp_tree(const temp_tree&) = delete;
  temp_tree& operator=(const temp_tree&) = delete;

  /// The tree's absolute path, free of symbolic links.
  const std::string& root() const { return root_; }
  /// root() + "/" + relative.
  std::string path(std::string_view relative) const;

  void make_dir(std::string_view relative) const;
  void write_file(std::string_view relative, std::string_view content) const;
  void make_link(std::string_view target, std::string_view relative) const;

 private:
  std::string root_;
};

/// Changes the working directory for the lifetime of the object.
class scoped_cwd {
 public:
  explicit scoped_cwd(const std::string& dir);
  ~scoped_cwd();
  scoped_cwd(const scoped_cwd&) = delete;
  scoped_cwd& operator=(const scoped_cwd&) = delete;

 private:
  std::string previous_;
};

/// The whole content of the file at `path` ("" when it cannot be read).
std::string read_file(const std::string& path);

}  // namespace fs_test
