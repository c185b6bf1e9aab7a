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
#include "../main.cpp"

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void BM_SaveOneLinkPerElement(benchmark::State& state) {
  const std::string dir = getCurrentAbPath();
  const std::string www = dir + "/www";
  const bool made_www = ::mkdir(www.c_str(), 0755) == 0;
  const std::string link = "https://www.example-site.org/section-42/articles/123456/a-page-title";
  for (auto _ : state) {
    release_list element;
    saveLink(link, element);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["saves_worked_out"] = static_cast<double>(the_kept_link_file().saves_worked_out());
  the_kept_link_file().drop();
  ::unlink((www + "/urls.txt").c_str());
  if (made_www) ::rmdir(www.c_str());
}
BENCHMARK(BM_SaveOneLinkPerElement);

}  // namespace
