// Costs of the property tree over the simulated camera 40001001 with its documented features.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include <QGuiApplication>

#include <libkelvane/cameras/camera_interface.h>
#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/devices/device_manager.h>
#include <libkelvane/features/feature_meta_types.h>
#include <torv/core/device_descriptor.h>
#include <torv/core/library.h>

#include "property_tree_model.h"
#include "search_filter_proxy_model.h"

namespace {

// Finds one simulated camera and gathers its feature trees for the benchmarks. The trees are plain
// pointers obtained through the manager, which is kept as a member beside them.
struct Camera {
    Camera() {
        // Both variables are set before the library is initialized, so that its start-up can see
        // them. The final 1 replaces a value already present in the environment.
        setenv("GENICAM_GENTL64_PATH", KELVANE_BENCH_PRODUCER_DIR, 1);
        setenv("KELVANE_SIM_GEV_CONFIG", KELVANE_BENCH_GEV_CONFIG, 1);
        torv::Library::Initialize();
        libkelvane::registerFeatureMetaTypes();
        manager = std::make_shared<libkelvane::CameraManager>();
        manager->deviceManager()->forceUpdate(false, 300);
        for (const auto& descriptor : manager->deviceManager()->getVisibleModules().deviceDescriptors) {
            // If no device has this serial number, trees stays empty and the models are populated
            // from nothing.
            if (descriptor->SerialNumber() == "40001001") {
                const QString key = QString::fromStdString(descriptor->Key());
                manager->addCamera(key);
                for (auto* tree : manager->getCamera(key)->getFeatures()) {
                    trees.append(tree);
                }
            }
        }
    }
    std::shared_ptr<libkelvane::CameraManager> manager;
    QList<libkelvane::Features*> trees;
};

// QGuiApplication keeps references to argc and argv, so these must be static as well. Statics are
// destroyed in reverse order, which means the camera goes before the application it was created
// under.
Camera& camera() {
    static int argc = 1;
    static char name[] = "property_tree_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
    static Camera instance;
    return instance;
}

int countRows(const QAbstractItemModel& model, const QModelIndex& parent = {}) {
    int rows = model.rowCount(parent);
    // The bound is copied to n because rows grows inside the loop as descendants are added. Two
    // top rows with three leaf children each give 2 + 3 + 3 = 8.
    for (int r = 0, n = rows; r < n; ++r) {
        rows += countRows(model, model.index(r, 0, parent));
    }
    return rows;
}

void Populate(benchmark::State& state) {
    PropertyTreeModel model;
    for (auto _ : state) {
        model.populateFeatures(camera().trees);
    }
    state.counters["rows"] = countRows(model);
}
BENCHMARK(Populate)->Unit(benchmark::kMicrosecond);

// One whole pass of the filter, as each keystroke in the search field makes.
void FilterPass(benchmark::State& state) {
    PropertyTreeModel model;
    model.populateFeatures(camera().trees);
    SearchFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    bool gain = false;
    for (auto _ : state) {
        // Switching the pattern gives the proxy a different filter text in each iteration,
        // starting with "Gain".
        gain = !gain;
        proxy.setFilterFixedString(gain ? QStringLiteral("Gain") : QStringLiteral("Expo"));
        // The proxy builds its row mapping on demand, so asking for the row count makes the
        // filtering happen inside the timed loop.
        benchmark::DoNotOptimize(proxy.rowCount());
    }
    // The count belongs to the last pattern set: "Gain" after an odd number of iterations, "Expo"
    // after an even one.
    state.counters["shown"] = countRows(proxy);
}
BENCHMARK(FilterPass)->Unit(benchmark::kMicrosecond);

void ValueTextsOfAllRows(benchmark::State& state) {
    PropertyTreeModel model;
    model.populateFeatures(camera().trees);
    // A std::function lets the lambda call itself through the captured reference. Texts are read
    // from column 1, while children hang under column 0.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < model.rowCount(parent); ++r) {
            benchmark::DoNotOptimize(model.index(r, 1, parent).data(Qt::DisplayRole));
            walk(model.index(r, 0, parent));
        }
    };
    for (auto _ : state) {
        walk(QModelIndex());
    }
}
BENCHMARK(ValueTextsOfAllRows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
