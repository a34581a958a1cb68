#!/usr/bin/python3
"""Opens the NetCDF file that basinpost-report --netcdf wrote in QGIS, headless, as QGIS's layer
dialog offers its two topologies, and checks both layers:

  check_qgis.py FILE.nc STEPS [PICTURE.png]

- Ugrid:"FILE":mesh is a valid mesh layer with every per-face series as a dataset group of one
  dataset per step, whose values are the file's;
- Ugrid:"FILE":river_network is a valid 1-D mesh with every per-edge series likewise;
- with PICTURE.png, the mesh layer coloured by its groundwater at the last step, with the river
  network over it, is rendered into that picture.

Prints the first mismatch and exits 1; exits 77, saying why, when QGIS's Python modules are
missing.
"""

import os
import sys

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
try:
    from qgis.core import (Qgis, QgsApplication, QgsDateTimeRange, QgsMapRendererParallelJob,
                           QgsMapSettings, QgsMeshDatasetIndex, QgsMeshLayer,
                           QgsMeshRendererScalarSettings)
    from qgis.PyQt.QtCore import QSize
    from qgis.PyQt.QtGui import QColor
except ImportError as missing:
    print("skipped: QGIS is not installed (Debian's python3-qgis; tools/setup ci installs it): %s"
          % missing)
    sys.exit(77)

try:
    import netCDF4
except ImportError as missing:
    print("skipped: Debian's python3-netcdf4 is needed (%s)" % missing)
    sys.exit(77)

FACES = ["groundwater", "unsaturated_storage", "interception_loss", "transpiration",
         "evaporation", "recharge"]
EDGES = ["river_flux_%d" % f for f in range(1, 7)]


def fail(text):
    print(text)
    sys.exit(1)


def check_layer(path, topology, series, steps, reference):
    layer = QgsMeshLayer('Ugrid:"%s":%s' % (path, topology), topology, "mdal")
    if not layer.isValid():
        fail("%s: not a valid mesh layer" % topology)
    provider = layer.dataProvider()
    groups = {}
    for g in range(provider.datasetGroupCount()):
        groups[provider.datasetGroupMetadata(g).name()] = g
    for name in series:
        # QGIS names a dataset group by its variable's long name.
        title = reference.variables[name].long_name
        if title not in groups:
            fail("%s: no dataset group %r among %s" % (topology, title, sorted(groups)))
        g = groups[title]
        if provider.datasetCount(g) != steps:
            fail("%s: %s has %d datasets, not one per step (%d)"
                 % (topology, name, provider.datasetCount(g), steps))
        # The last step's first values, as QGIS reads them, are the file's.
        values = reference.variables[name][steps - 1, :]
        for k in range(min(3, len(values))):
            got = provider.datasetValue(QgsMeshDatasetIndex(g, steps - 1), k).scalar()
            if abs(got - float(values[k])) > 1e-12 * max(1.0, abs(float(values[k]))):
                fail("%s: %s step %d value %d is %r in QGIS, %r in the file"
                     % (topology, name, steps, k + 1, got, float(values[k])))
    return layer, {name: groups[reference.variables[name].long_name] for name in series}


def render(mesh, river, groups, picture):
    # Each face in its own colour, its edges drawn thin.
    settings = mesh.rendererSettings()
    group = groups["groundwater"]
    settings.setActiveScalarDatasetGroup(group)
    scalar = settings.scalarSettings(group)
    scalar.setDataResamplingMethod(QgsMeshRendererScalarSettings.None_)
    settings.setScalarSettings(group, scalar)
    wires = settings.nativeMeshSettings()
    wires.setEnabled(True)
    wires.setColor(QColor(255, 255, 255))
    wires.setLineWidth(0.3)
    settings.setNativeMeshSettings(wires)
    mesh.setRendererSettings(settings)
    edge_settings = river.rendererSettings()
    frame = edge_settings.edgeMeshSettings()
    frame.setEnabled(True)
    frame.setColor(QColor(20, 60, 200))
    frame.setLineWidth(1.2)
    edge_settings.setEdgeMeshSettings(frame)
    river.setRendererSettings(edge_settings)
    map_settings = QgsMapSettings()
    map_settings.setLayers([river, mesh])
    map_settings.setBackgroundColor(QColor(255, 255, 255))
    map_settings.setOutputSize(QSize(900, 640))
    extent = mesh.extent()
    extent.scale(1.05)
    map_settings.setExtent(extent)
    # The last step: the end of the layer's time extent.
    last = mesh.temporalProperties().timeExtent().end()
    map_settings.setIsTemporal(True)
    map_settings.setTemporalRange(QgsDateTimeRange(last, last))
    job = QgsMapRendererParallelJob(map_settings)
    job.start()
    job.waitForFinished()
    if not job.renderedImage().save(picture, "png"):
        fail("cannot save %s" % picture)


def main():
    path, steps = sys.argv[1], int(sys.argv[2])
    picture = sys.argv[3] if len(sys.argv) > 3 else None
    app = QgsApplication([], False)
    app.initQgis()
    reference = netCDF4.Dataset(path)
    mesh, groups = check_layer(path, "mesh", FACES, steps, reference)
    river, _ = check_layer(path, "river_network", EDGES, steps, reference)
    if mesh.dataProvider().faceCount() != len(reference.dimensions["face"]):
        fail("mesh: %d faces" % mesh.dataProvider().faceCount())
    if river.dataProvider().edgeCount() != len(reference.dimensions["edge"]):
        fail("river_network: %d edges" % river.dataProvider().edgeCount())
    if picture:
        render(mesh, river, groups, picture)
    print("ok: both topologies open in QGIS %s" % Qgis.QGIS_VERSION)
    reference.close()
    app.exitQgis()


if __name__ == "__main__":
    main()
