// The NetCDF writer with netCDF-C and HDF5, built as the module basinpost-report-netcdf.so (see
// netcdf_module.hpp); what the file holds is described in netcdf_layout.hpp.
//
// netCDF-C defines the file and writes everything but the series; then the file is opened again
// with HDF5, whose datasets the netCDF variables are, and each chunk of the series is written as
// it is stored (H5Dwrite_chunk): shuffled and deflated by worker threads (chunk_deflate), since
// netCDF-C and HDF5 would compress every chunk in the calling thread. The file stays a netCDF-4
// file that any netCDF reader opens.

#include <fcntl.h>
#include <hdf5.h>
#include <netcdf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "report/netcdf/chunk_deflate.hpp"
#include "report/netcdf/netcdf_crs.hpp"
#include "report/netcdf/netcdf_module.hpp"
#include "report/netcdf/six_decimal_grid.hpp"

namespace basinpost::report {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- netCDF-C ------------------------------------------------------------------------------

// One failed call: its status and the errno it left (the reason of a failed write).
struct NcError {
  int status = NC_NOERR;
  int system = 0;
  std::string what;
};

// The definitions of one file: every call goes through `call`, which keeps the first failure.
class Definer {
 public:
  Definer(int ncid, NcError& error) : ncid_(ncid), error_(error) {}

  bool ok() const { return error_.status == NC_NOERR; }
  int ncid() const { return ncid_; }

  void call(int status, const std::string& what) {
    if (status == NC_NOERR || !ok()) return;
    error_.status = status;
    error_.system = errno;
    error_.what = what;
  }

  int dim(const char* name, std::size_t length) {
    int id = -1;
    // A length of 0 would make the dimension unlimited, which is what an empty one becomes.
    call(nc_def_dim(ncid_, name, length, &id), std::string("cannot define the dimension ") + name);
    return id;
  }

  int var(const std::string& name, nc_type type, std::initializer_list<int> dims) {
    int id = -1;
    std::vector<int> ids(dims);
    call(nc_def_var(ncid_, name.c_str(), type, static_cast<int>(ids.size()), ids.data(), &id),
         "cannot define " + name);
    return id;
  }

  void text(int var, const char* name, std::string_view value) {
    if (!ok()) return;
    call(nc_put_att_text(ncid_, var, name, value.size(), value.data()),
         std::string("cannot write the attribute ") + name);
  }

  void integer(int var, const char* name, int value) {
    if (!ok()) return;
    call(nc_put_att_int(ncid_, var, name, NC_INT, 1, &value),
         std::string("cannot write the attribute ") + name);
  }

  void real(int var, const char* name, double value) {
    if (!ok()) return;
    call(nc_put_att_double(ncid_, var, name, NC_DOUBLE, 1, &value),
         std::string("cannot write the attribute ") + name);
  }

  void reals(int var, const char* name, const std::vector<double>& values) {
    if (!ok()) return;
    call(nc_put_att_double(ncid_, var, name, NC_DOUBLE, values.size(), values.data()),
         std::string("cannot write the attribute ") + name);
  }

  // A variable of doubles whose values that are not numbers are its fill value.
  void nan_fill(int var) {
    if (!ok()) return;
    const double fill = kNaN;
    call(nc_def_var_fill(ncid_, var, NC_FILL, &fill), "cannot set a fill value");
  }

  void compress(int var, std::initializer_list<std::size_t> chunks) {
    if (!ok()) return;
    std::vector<std::size_t> sizes(chunks);
    call(nc_def_var_chunking(ncid_, var, NC_CHUNKED, sizes.data()), "cannot define the chunks");
    call(nc_def_var_deflate(ncid_, var, 1, 1, 1), "cannot define the compression");
  }

  template <typename T>
  void put(int var, const std::vector<T>& values, const char* name) {
    if (!ok() || values.empty()) return;
    int status = NC_NOERR;
    if constexpr (std::is_same_v<T, double>) {
      status = nc_put_var_double(ncid_, var, values.data());
    } else {
      status = nc_put_var_int(ncid_, var, values.data());
    }
    call(status, std::string("cannot write ") + name);
  }

 private:
  int ncid_;
  NcError& error_;
};

// The variables of the file whose values come after the definitions.
struct FileVariables {
  int node_x = -1, node_y = -1, zmin = -1, zmax = -1, faces = -1, area = -1;
  int edges = -1, downstream = -1, outlet = -1, time = -1;
  std::array<int, kBasinVariables.size()> basin{};
  int observed = -1;
  std::array<int, kMeanColumns> means{};
  std::array<int, kSeries> series{};
};

void define_file(Definer& d, const NetcdfContents& c, FileVariables& v, const CrsFacts* crs_facts) {
  const Catchment& catchment = *c.catchment;
  const Model_Data& DS = catchment.DS;
  const std::size_t steps = c.time.size();
  d.text(NC_GLOBAL, "Conventions", "CF-1.8 UGRID-1.0");
  for (const auto& [name, value] : c.attributes)
    d.text(NC_GLOBAL, name.c_str(), value);

  const int node = d.dim("node", DS.Node.size());
  const int face = d.dim("face", DS.Ele.size());
  const int corners = d.dim("max_face_nodes", 3);
  const int edge = d.dim("edge", DS.Riv.size());
  const int two = d.dim("two", 2);
  const int time = d.dim("time", steps);

  // The coordinate system, which the coordinates and every variable on the mesh refer to.
  const bool crs = crs_facts != nullptr;
  auto on_mesh = [&](int var, const char* mesh, const char* location) {
    d.text(var, "mesh", mesh);
    d.text(var, "location", location);
    if (crs) d.text(var, "grid_mapping", "crs");
  };
  if (crs) {
    const int var = d.var("crs", NC_INT, {});
    for (const auto& [name, value] : crs_facts->texts)
      d.text(var, name.c_str(), value);
    for (const auto& [name, values] : crs_facts->reals)
      d.reals(var, name.c_str(), values);
  }

  // The mesh: the 2-D topology of the elements on the nodes.
  const int mesh = d.var("mesh", NC_INT, {});
  d.text(mesh, "cf_role", "mesh_topology");
  d.text(mesh, "long_name", "the triangular elements of the mesh");
  d.integer(mesh, "topology_dimension", 2);
  d.text(mesh, "node_coordinates", "node_x node_y");
  d.text(mesh, "face_node_connectivity", "face_node_connectivity");
  d.text(mesh, "face_dimension", "face");

  // Plan coordinates in metres; in a geographic coordinate system, longitude and latitude.
  const bool geographic = crs && crs_facts->geographic;
  v.node_x = d.var("node_x", NC_DOUBLE, {node});
  d.text(v.node_x, "standard_name", geographic ? "longitude" : "projection_x_coordinate");
  d.text(v.node_x, "long_name", "plan x coordinate of the node");
  d.text(v.node_x, "units", geographic ? "degrees_east" : "m");
  v.node_y = d.var("node_y", NC_DOUBLE, {node});
  d.text(v.node_y, "standard_name", geographic ? "latitude" : "projection_y_coordinate");
  d.text(v.node_y, "long_name", "plan y coordinate of the node");
  d.text(v.node_y, "units", geographic ? "degrees_north" : "m");
  v.zmin = d.var("zmin", NC_DOUBLE, {node});
  d.text(v.zmin, "long_name", "bed (bottom) elevation of the node");
  d.text(v.zmin, "units", "m");
  on_mesh(v.zmin, "mesh", "node");
  v.zmax = d.var("zmax", NC_DOUBLE, {node});
  d.text(v.zmax, "long_name", "surface elevation of the node");
  d.text(v.zmax, "units", "m");
  on_mesh(v.zmax, "mesh", "node");

  v.faces = d.var("face_node_connectivity", NC_INT, {face, corners});
  d.text(v.faces, "cf_role", "face_node_connectivity");
  d.text(v.faces, "long_name",
         "the corner nodes a, b and c of the element, as the mesh lists them");
  d.integer(v.faces, "start_index", 1);
  v.area = d.var("area", NC_DOUBLE, {face});
  d.text(v.area, "long_name",
         "signed plan area of the element (negative where its corners run clockwise)");
  d.text(v.area, "units", "m2");
  on_mesh(v.area, "mesh", "face");

  // The river network: the 1-D topology of the segments on the same nodes.
  const int river = d.var("river_network", NC_INT, {});
  d.text(river, "cf_role", "mesh_topology");
  d.text(river, "long_name", "the segments of the river network");
  d.integer(river, "topology_dimension", 1);
  d.text(river, "node_coordinates", "node_x node_y");
  d.text(river, "edge_node_connectivity", "edge_node_connectivity");
  d.text(river, "edge_dimension", "edge");

  v.edges = d.var("edge_node_connectivity", NC_INT, {edge, two});
  d.text(v.edges, "cf_role", "edge_node_connectivity");
  d.text(v.edges, "long_name", "the segment's FromNode and ToNode");
  d.integer(v.edges, "start_index", 1);
  v.downstream = d.var("downstream", NC_INT, {edge});
  d.text(v.downstream, "long_name",
         "the downstream segment: its number in the river network file (from 1), -3 at an outlet");
  on_mesh(v.downstream, "river_network", "edge");
  // An int, not a byte: QGIS's mesh layers read no byte variables.
  v.outlet = d.var("outlet", NC_INT, {edge});
  d.text(v.outlet, "long_name", "whether the segment is an outlet (its downstream segment is -3)");
  if (d.ok()) {
    const int flags[2] = {0, 1};
    d.call(nc_put_att_int(d.ncid(), v.outlet, "flag_values", NC_INT, 2, flags),
           "cannot write the attribute flag_values");
  }
  d.text(v.outlet, "flag_meanings", "inner_segment outlet_segment");
  on_mesh(v.outlet, "river_network", "edge");

  // Time: the date stamps of the report files.
  v.time = d.var("time", NC_DOUBLE, {time});
  d.text(v.time, "standard_name", "time");
  d.text(v.time, "long_name", "date stamp of the output step");
  d.text(v.time, "units", c.time_units);
  d.text(v.time, "calendar", "proleptic_gregorian");
  d.text(v.time, "axis", "T");

  const std::size_t series_chunk = std::max<std::size_t>(1, std::min(c.chunks.steps, steps));
  const std::size_t basin_chunk = std::max<std::size_t>(1, std::min<std::size_t>(steps, 1 << 16));
  for (std::size_t i = 0; i < kBasinVariables.size(); ++i) {
    const BasinVariable& b = kBasinVariables[i];
    const int var = d.var(std::string(b.name), NC_DOUBLE, {time});
    d.text(var, "units", b.units);
    d.text(var, "long_name", b.long_name);
    d.nan_fill(var);
    d.compress(var, {basin_chunk});
    if (b.field == &StepRecord::chosen_outlet && catchment.outlet.ok())
      d.integer(var, "outlet_segment", catchment.chosen + 1);
    v.basin[i] = var;
  }
  if (c.observed_given) {
    v.observed = d.var(std::string(kObservedName), NC_DOUBLE, {time});
    d.text(v.observed, "units", "m3/day");
    d.text(v.observed, "long_name",
           "observed discharge at the outlet, as the report scores it (the obs file, or --obs "
           "in m3/day); NaN for a step without one");
    d.nan_fill(v.observed);
    d.real(v.observed, "missing_value", -9999.0);
    d.compress(v.observed, {basin_chunk});
  }

  // The time means of the join table, per face.
  const std::size_t face_chunk =
      std::max<std::size_t>(1, std::min<std::size_t>(DS.Ele.size(), 1 << 16));
  for (std::size_t i = 0; i < kMeanColumns; ++i) {
    const JoinField& field = kJoinFields[mean_column(i)];
    const bool count = kJoinColumns[mean_column(i)].value == JoinValue::wet_count;
    const int var = d.var(std::string(field.name), count ? NC_INT : NC_DOUBLE, {face});
    d.text(var, "units", field.udunits);
    d.text(var, "long_name", field.description.substr(0, field.description.size() - 1));
    d.text(var, "jointable_column", field.header);
    on_mesh(var, "mesh", "face");
    if (count) {
      d.text(var, "cell_methods", "time: sum");
    } else {
      d.text(var, "cell_methods", "time: mean");
      d.nan_fill(var);
    }
    d.compress(var, {face_chunk});
    v.means[i] = var;
  }

  // The series, on the faces of the mesh or the edges of the river network.
  for (std::size_t i = 0; i < kSeries; ++i) {
    const SeriesVariable& s = kSeriesVariables[i];
    const int var = d.var(std::string(s.name), NC_DOUBLE, {time, s.faces ? face : edge});
    d.text(var, "units", s.units);
    d.text(var, "long_name", s.long_name);
    on_mesh(var, s.faces ? "mesh" : "river_network", s.faces ? "face" : "edge");
    d.text(var, "comment",
           "each value is the multiple of 2^-20 nearest the model's six-decimal value, which "
           "formatted with %f gives back the model's text");
    d.nan_fill(var);
    d.compress(var, {series_chunk, s.faces ? c.chunks.faces : c.chunks.edges});
    v.series[i] = var;
  }
}

// Everything but the series: the topologies, the time, the basin series and the time means.
void write_values(Definer& d, const NetcdfContents& c, const FileVariables& v) {
  const Catchment& catchment = *c.catchment;
  const Model_Data& DS = catchment.DS;
  std::vector<double> x, y, zmin, zmax;
  for (const nodes_type& n : DS.Node) {
    x.push_back(n.x);
    y.push_back(n.y);
    zmin.push_back(n.zmin);
    zmax.push_back(n.zmax);
  }
  d.put(v.node_x, x, "node_x");
  d.put(v.node_y, y, "node_y");
  d.put(v.zmin, zmin, "zmin");
  d.put(v.zmax, zmax, "zmax");
  std::vector<int> corners;
  std::vector<double> area;
  for (const element_type& e : DS.Ele) {
    corners.insert(corners.end(), {e.node[0], e.node[1], e.node[2]});
    area.push_back(e.area);
  }
  d.put(v.faces, corners, "face_node_connectivity");
  d.put(v.area, area, "area");
  std::vector<int> ends, downstream, outlet;
  for (const river_segment_type& s : DS.Riv) {
    ends.insert(ends.end(), {s.FromNode, s.ToNode});
    downstream.push_back(s.down);
    outlet.push_back(s.down == kOutletMark ? 1 : 0);
  }
  d.put(v.edges, ends, "edge_node_connectivity");
  d.put(v.downstream, downstream, "downstream");
  d.put(v.outlet, outlet, "outlet");
  d.put(v.time, c.time, "time");
  for (std::size_t i = 0; i < kBasinVariables.size(); ++i) {
    std::vector<double> values = c.basin[i];
    for (double& value : values)
      value = six_decimal_grid(value);
    d.put(v.basin[i], values, std::string(kBasinVariables[i].name).c_str());
  }
  if (c.observed_given) d.put(v.observed, c.observed, std::string(kObservedName).c_str());
  for (std::size_t i = 0; i < kMeanColumns; ++i) {
    const std::size_t column = mean_column(i);
    const std::vector<double>& values = catchment.table.columns[column];
    const std::string name(kJoinFields[column].name);
    if (kJoinColumns[column].value == JoinValue::wet_count) {
      std::vector<int> counts;
      for (double value : values)
        counts.push_back(static_cast<int>(value));
      d.put(v.means[i], counts, name.c_str());
    } else {
      std::vector<double> means;
      for (double value : values)
        means.push_back(six_decimal_grid(value));
      d.put(v.means[i], means, name.c_str());
    }
  }
}

Status nc_failure(const std::string& label, const NcError& e) {
  std::string reason = nc_strerror(e.status);
  // HDF5 names no reason for a failed write; the system's is left in errno.
  if (e.system != 0 && (e.status == NC_EHDFERR || e.status == NC_EIO || e.status == NC_EFILEMETA))
    reason = system_reason(e.system);
  return Status::failure(label + ": " + e.what + ": " + reason);
}

// ---- The series, chunk by chunk -------------------------------------------------------------

// A block of steps of every series: filled by the caller, then compressed chunk by chunk by the
// workers, then written by the writer, then free again.
struct Block {
  enum class State : std::uint8_t { free, filling, compressing, compressed };
  State state = State::free;
  // Each series' rows; left unset until filled, so that nothing is written twice.
  std::array<std::unique_ptr<double[]>, kSeries> rows;
  std::size_t first = 0;  // its first step
  std::size_t steps = 0;
  std::size_t pending = 0;  // chunks not yet compressed
  struct Chunk {
    std::size_t series = 0;
    std::size_t column = 0;            // the chunk's first face or edge
    std::vector<unsigned char> bytes;  // the stream
  };
  std::vector<Chunk> chunks;
};

class ChunkSink final : public NetcdfSeriesSink {
 public:
  ChunkSink(const std::string& path, const std::string& label, const NetcdfContents& c, hid_t file,
            const std::array<hid_t, kSeries>& datasets, unsigned threads)
      : label_(label), file_(file), datasets_(datasets), shape_(c.chunks) {
    written_fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    for (std::size_t s = 0; s < kSeries; ++s) {
      width_[s] =
          kSeriesVariables[s].faces ? c.catchment->DS.Ele.size() : c.catchment->DS.Riv.size();
      across_[s] = kSeriesVariables[s].faces ? shape_.faces : shape_.edges;
    }
    for (Block& b : blocks_) {
      for (std::size_t s = 0; s < kSeries; ++s)
        b.rows[s] = std::make_unique_for_overwrite<double[]>(shape_.steps * width_[s]);
    }
    threads = std::max(1u, threads);
    for (unsigned t = 0; t < threads; ++t)
      workers_.emplace_back([this] { compress(); });
    writer_ = std::thread([this] { write(); });
  }

  // Abandoned before finish(): the file is left unfinished, for the output set to remove.
  ~ChunkSink() override {
    stop_threads();
    static_cast<void>(close_file());
    if (written_fd_ >= 0) ::close(written_fd_);
  }

  Status next_block(std::array<double*, kSeries>& rows) override {
    Block& b = blocks_[filled_ % blocks_.size()];
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [&] { return b.state == Block::State::free || !failure_.ok(); });
    if (!failure_.ok()) return failure_;
    b.state = Block::State::filling;
    lock.unlock();
    for (std::size_t s = 0; s < kSeries; ++s)
      rows[s] = b.rows[s].get();
    return Status();
  }

  void put_block(std::size_t steps) override {
    const std::size_t index = filled_ % blocks_.size();
    Block& b = blocks_[index];
    b.first = next_step_;
    b.steps = steps;
    next_step_ += steps;
    // The same chunks in every block: their buffers are kept from one block to the next.
    if (b.chunks.empty()) {
      for (std::size_t s = 0; s < kSeries; ++s) {
        for (std::size_t column = 0; column < width_[s]; column += across_[s])
          b.chunks.push_back(Block::Chunk{s, column, {}});
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    b.pending = b.chunks.size();
    b.state = b.pending == 0 ? Block::State::compressed : Block::State::compressing;
    for (std::size_t i = 0; i < b.chunks.size(); ++i)
      tasks_.push_back(Task{index, i});
    ++filled_;
    work_.notify_all();
    if (b.pending == 0) done_.notify_all();
  }

  Status finish() override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      freed_.wait(lock, [&] { return written_ == filled_ || !failure_.ok(); });
    }
    stop_threads();
    Status status = failure_;
    if (Status closed = close_file(); status.ok()) status = closed;
    return status;
  }

 private:
  struct Task {
    std::size_t block;
    std::size_t chunk;
  };

  // A worker: takes chunks and compresses them until told to stop.
  void compress() {
    std::vector<double> row;
    std::vector<unsigned char> planes, stream;
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      work_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      const Task task = tasks_.front();
      tasks_.pop_front();
      Block& b = blocks_[task.block];
      Block::Chunk& chunk = b.chunks[task.chunk];
      lock.unlock();
      compress_chunk(b, chunk, row, planes, stream);
      lock.lock();
      if (--b.pending == 0) {
        b.state = Block::State::compressed;
        done_.notify_all();
      }
    }
  }

  // The chunk's values on the six-decimal grid, shuffled into byte planes as they are taken (the
  // rows and columns beyond the data zero), then deflated.
  void compress_chunk(const Block& b, Block::Chunk& chunk, std::vector<double>& row,
                      std::vector<unsigned char>& planes,
                      std::vector<unsigned char>& stream) const {
    const std::size_t width = width_[chunk.series];
    const std::size_t across = across_[chunk.series];
    const std::size_t count = shape_.steps * across;
    const std::size_t columns = std::min(across, width - chunk.column);
    planes.resize(8 * count);
    // A chunk that reaches beyond the last step or the last face is zero there.
    if (columns < across || b.steps < shape_.steps) std::fill(planes.begin(), planes.end(), 0);
    const double* rows = b.rows[chunk.series].get();
    row.resize(columns);
    for (std::size_t t = 0; t < b.steps; ++t) {
      const double* from = rows + t * width + chunk.column;
      for (std::size_t k = 0; k < columns; ++k)
        row[k] = six_decimal_grid_quick(from[k]);
      shuffle_doubles(row.data(), columns, planes.data() + t * across, count);
    }
    // Deflated into the worker's room for the longest stream, and kept at its own length.
    const std::size_t size = deflate_planes(planes.data(), count, stream);
    chunk.bytes.assign(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(size));
  }

  // The writer: writes the blocks' chunks in block order, the only thread that calls HDF5 while
  // the sink works.
  void write() {
    // HDF5 keeps its error reports to itself in this thread too: failures are returned.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    std::size_t next = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      Block& b = blocks_[next % blocks_.size()];
      done_.wait(lock,
                 [&] { return stop_ || (next < filled_ && b.state == Block::State::compressed); });
      if (!(next < filled_ && b.state == Block::State::compressed)) return;
      const bool failed = !failure_.ok();
      lock.unlock();
      Status status;
      if (!failed) {
        for (const Block::Chunk& chunk : b.chunks) {
          const hsize_t offset[2] = {b.first, chunk.column};
          errno = 0;
          if (H5Dwrite_chunk(datasets_[chunk.series], H5P_DEFAULT, 0, offset, chunk.bytes.size(),
                             chunk.bytes.data()) < 0) {
            const int reason = errno;
            status = Status::failure(label_ + ": write error: " +
                                     (reason != 0
                                          ? system_reason(reason)
                                          : std::string("HDF5 cannot write a chunk of ") +
                                                std::string(kSeriesVariables[chunk.series].name)));
            break;
          }
        }
      }
      // The written chunks go to the disk while the next are made, so that the sync before the
      // file is put in place has little left to wait for.
      if (status.ok() && written_fd_ >= 0)
        ::sync_file_range(written_fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
      lock.lock();
      if (!status.ok() && failure_.ok()) failure_ = status;
      b.state = Block::State::free;
      ++written_;
      ++next;
      freed_.notify_all();
    }
  }

  void stop_threads() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    done_.notify_all();
    for (std::thread& worker : workers_)
      worker.join();
    workers_.clear();
    if (writer_.joinable()) writer_.join();
  }

  Status close_file() {
    if (file_ < 0) return Status();
    bool closed = true;
    for (hid_t& dataset : datasets_) {
      if (dataset >= 0 && H5Dclose(dataset) < 0) closed = false;
      dataset = -1;
    }
    errno = 0;
    if (H5Fclose(file_) < 0) closed = false;
    const int reason = errno;
    file_ = -1;
    if (closed) return Status();
    return Status::failure(
        label_ + ": write error: " +
        (reason != 0 ? system_reason(reason) : std::string("HDF5 cannot close it")));
  }

  std::string label_;
  int written_fd_ = -1;  // the file, to start its writing out early
  hid_t file_;
  std::array<hid_t, kSeries> datasets_;
  ChunkShape shape_;
  std::array<std::size_t, kSeries> width_{};
  std::array<std::size_t, kSeries> across_{};
  std::array<Block, 2> blocks_;
  std::size_t next_step_ = 0;  // the caller's

  std::mutex mutex_;
  std::condition_variable work_;   // for the workers: chunks to compress, or stop
  std::condition_variable done_;   // for the writer: a block compressed, or stop
  std::condition_variable freed_;  // for the caller: a block written
  std::deque<Task> tasks_;
  std::size_t filled_ = 0;   // blocks put
  std::size_t written_ = 0;  // blocks written (or passed over after a failure)
  bool stop_ = false;
  Status failure_;
  std::vector<std::thread> workers_;
  std::thread writer_;
};

// ---- The module's entries ---------------------------------------------------------------------

Status open_netcdf(const std::string& path, const std::string& label, const NetcdfContents& c,
                   unsigned threads, std::unique_ptr<NetcdfSeriesSink>& sink) {
  CrsFacts crs;
  if (!c.crs.empty()) {
    if (Status s = crs_facts(c.crs, crs); !s.ok())
      return Status::failure(label + ": " + s.message());
  }
  // HDF5 closes what is left open when the program ends, which after a failed write (a full
  // disk) faults; a file that could not be finished is the output set's to remove. Before any
  // other HDF5 call, also netCDF-C's.
  H5dont_atexit();
  NcError error;
  int ncid = -1;
  errno = 0;
  const int created = nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &ncid);
  if (created != NC_NOERR) {
    error = NcError{created, errno, "cannot create it"};
    return nc_failure(label, error);
  }
  Definer d(ncid, error);
  int old_mode = 0;
  d.call(nc_set_fill(ncid, NC_NOFILL, &old_mode), "cannot define it");
  FileVariables v;
  define_file(d, c, v, !c.crs.empty() ? &crs : nullptr);
  d.call(nc_enddef(ncid), "cannot define it");
  write_values(d, c, v);
  errno = 0;
  const int closed = nc_close(ncid);
  if (d.ok() && closed != NC_NOERR) error = NcError{closed, errno, "cannot write it"};
  if (!d.ok()) return nc_failure(label, error);

  // The series, chunk by chunk, through HDF5.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  errno = 0;
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  if (file < 0) {
    const int reason = errno;
    return Status::failure(label + ": cannot open it again to write the series" +
                           (reason != 0 ? ": " + system_reason(reason) : std::string()));
  }
  std::array<hid_t, kSeries> datasets{};
  datasets.fill(-1);
  for (std::size_t s = 0; s < kSeries; ++s) {
    datasets[s] = H5Dopen2(file, std::string(kSeriesVariables[s].name).c_str(), H5P_DEFAULT);
    if (datasets[s] < 0) {
      for (hid_t dataset : datasets) {
        if (dataset >= 0) H5Dclose(dataset);
      }
      H5Fclose(file);
      return Status::failure(label + ": cannot open the series " +
                             std::string(kSeriesVariables[s].name));
    }
  }
  sink = std::make_unique<ChunkSink>(path, label, c, file, datasets, threads);
  return Status();
}

Status netcdf_crs_wkt(const std::string& crs, std::string& wkt) {
  CrsFacts facts;
  Status s = crs_facts(crs, facts);
  if (s.ok()) wkt = facts.wkt;
  return s;
}

}  // namespace
}  // namespace basinpost::report

const void* basinpost_report_netcdf_module() {
  static constexpr basinpost::report::NetcdfModule module{basinpost::report::kNetcdfModuleVersion,
                                                          basinpost::report::open_netcdf,
                                                          basinpost::report::netcdf_crs_wkt};
  return &module;
}
