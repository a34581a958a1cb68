#include "model/model_files.hpp"

namespace basinpost {

std::string project_file_name(const std::string& project, std::string_view suffix) {
  std::string name = project;
  name.append(suffix);
  return name;
}

}  // namespace basinpost
