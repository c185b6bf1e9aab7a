// The cost of one link save, as the crawler makes it: one `a` element with
// one link, its handles released when the element ends. Built twice: as the
// crawler is (the file kept between saves) and with every save worked out
// anew (CRAWLER_LITERAL_LINK_FILE), so that the two figures sit side by
// side.
//
// The link file goes where the crawler's would: www/urls.txt below the
// program directory of this executable. The benchmark makes `www` there
// when it is missing and removes the file (and a `www` it made) at the end.

// The walk and the crawl step are compiled in but not driven here.
#pragma GCC diagnostic ignored "-Wunused-function"
#include "../main.cpp"  // NOLINT(bugprone-suspicious-include): the crawler's one source file, without its entry point

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string k_link = "https://www.example-site.org/section-42/articles/123456/a-page-title";

// Times one save per iteration, with `between` run before each one outside
// the timing; counts the saves that were worked out anew, and leaves the
// program directory as it found it.
template <class Between>
void time_saves(benchmark::State& state, Between between) {
  const std::string www = getCurrentAbPath() + "/www";
  const bool made_www = ::mkdir(www.c_str(), 0755) == 0;
  const std::size_t before = the_kept_link_file().saves_worked_out();
  for (auto _ : state) {
    between(state, www);
    release_list element;
    saveLink(k_link, element);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["saves_worked_out"] =
      static_cast<double>(the_kept_link_file().saves_worked_out() - before);
  the_kept_link_file().drop();
  ::unlink((www + "/urls.txt").c_str());
  if (made_www) ::rmdir(www.c_str());
}

void BM_SaveOneLinkPerElement(benchmark::State& state) {
  time_saves(state, [](benchmark::State&, const std::string&) {});
}
BENCHMARK(BM_SaveOneLinkPerElement);

// The worst case for the kept file: something changes in `www` before every
// save (an entry made, outside the timing), so that every save is worked
// out anew and watched again.
void BM_SaveAfterAChangeEveryTime(benchmark::State& state) {
  time_saves(state, [](benchmark::State& s, const std::string& www) {
    s.PauseTiming();
    const std::string other = www + "/other";
    ::mkdir(other.c_str(), 0755);
    ::rmdir(other.c_str());
    s.ResumeTiming();
  });
}
BENCHMARK(BM_SaveAfterAChangeEveryTime);

}  // namespace
