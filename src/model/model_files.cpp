/*
 * Composes model file names: the file's table row decides between the project name plus a suffix
 * and a fixed name that ignores the project.
 */
#include "model/model_files.hpp"

namespace basinpost {

std::string project_file_name(const std::string& project, std::string_view suffix) {
  std::string name = project;
  name.append(suffix);
  return name;
}

std::string model_file_name(const std::string& project, ModelFile file) {
  const ModelFileRow& row = model_file(file);
  return row.naming == FileNaming::project_suffix ? project_file_name(project, row.name)
                                                  : std::string(row.name);
}

}  // namespace basinpost
