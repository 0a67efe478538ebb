// The password-only check of one confirm: the typed password against the
// built-in accounts in their order ("admin", "_admin", "root"), each a
// key derivation of the stored hash at the station's iteration count, the
// built-ins' hashes read from "station.ini", and the login time written to
// "AccountManager.db" for the account that matched. Goal: under 300 ms for
// the three candidates on 2 cores (run it under `taskset -c 0,1`).
//   bench_accounts_password [benchmark options]
#include <cstdio>
#include <initializer_list>
#include <string>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTemporaryDir>

#include "accountmanager.h"
#include "passwordhash.h"
#include "timingreporter.h"

namespace {

constexpr double kGoalMs = 300.0;

AccountManager* gManager = nullptr;

// The index of the candidate that matched (-1: none), as the check gets it.
int check(std::initializer_list<const char*> names, const QString& password)
{
    QVector<AccountInfo> candidates;
    for (const char* name : names) {
        AccountInfo candidate;
        candidate.name = QLatin1String(name);
        candidate.password = password;
        candidates << candidate;
    }
    return gManager->verifyInfos(candidates);
}

// Runs the check once to warm up and to see it answer as expected, then times it.
void timeCheck(benchmark::State& state, std::initializer_list<const char*> names, const QString& password,
               int expected)
{
    if (check(names, password) != expected) {
        state.SkipWithError("the check answered wrongly");
        return;
    }
    int last = expected;
    for (auto _ : state) {
        last = check(names, password);
        benchmark::DoNotOptimize(last);
    }
    if (last != expected)
        state.SkipWithError("the check answered wrongly");
}

void BM_ThreeCandidatesNoneMatches(benchmark::State& state)
{
    timeCheck(state, {"admin", "_admin", "root"}, QStringLiteral("13572468"), -1);
}

void BM_ThreeCandidatesLastMatches(benchmark::State& state)
{
    timeCheck(state, {"admin", "_admin", "root"}, QStringLiteral("63957412"), 2);
}

// What one confirm costs in the dialog: "_admin" then "root" for a settings
// page, "admin" then "root" when switching accounts with face login only.
void BM_SettingsPageWrongPassword(benchmark::State& state)
{
    timeCheck(state, {"_admin", "root"}, QStringLiteral("13572468"), -1);
}

void BM_SwitchWithManufacturerPassword(benchmark::State& state)
{
    timeCheck(state, {"admin", "root"}, QStringLiteral("63957412"), 1);
}

// Baseline: one key derivation of a stored hash, on this thread.
void BM_OneKeyDerivation(benchmark::State& state)
{
    const QString hash = gManager->getAccountInfoFromName(QStringLiteral("admin")).password;
    if (!PasswordHash::verify(QStringLiteral("9461"), hash)) {
        state.SkipWithError("the stored hash does not verify");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(PasswordHash::verify(QStringLiteral("13572468"), hash));
}

BENCHMARK(BM_OneKeyDerivation)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ThreeCandidatesNoneMatches)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ThreeCandidatesLastMatches)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SettingsPageWrongPassword)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SwitchWithManufacturerPassword)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quarnel.accounts.debug=false"));
    QTemporaryDir folder;
    if (!folder.isValid() || !QDir::setCurrent(folder.path())) {
        std::fprintf(stderr, "no temporary program folder\n");
        return 1;
    }
    AccountManager manager;
    manager.initDB();
    manager.loadAccountInfoFromDB();
    manager.laodParamFromDB();
    manager.checkAccountInfo();
    gManager = &manager;
    std::printf("key derivation: %d iterations\n", PasswordHash::defaultIterations());

    benchmark::Initialize(&argc, argv);
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double one = reporter.time("BM_OneKeyDerivation/min_time:2.000");
    for (const char* name : {"BM_ThreeCandidatesNoneMatches", "BM_ThreeCandidatesLastMatches",
                             "BM_SettingsPageWrongPassword", "BM_SwitchWithManufacturerPassword"}) {
        const double ms = reporter.time(std::string(name) + "/min_time:2.000");
        std::printf("%s: %.1f ms = %.2f key derivations (goal < %.0f ms) %s\n", name, ms, one > 0 ? ms / one : -1.0,
                    kGoalMs, ms >= 0 && ms < kGoalMs ? "ok" : "MISSED");
    }
    gManager = nullptr;
    return 0;
}
