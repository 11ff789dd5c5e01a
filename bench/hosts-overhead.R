# What each engine costs per task across machines: trivial tasks (a number
# in, the same number out) on 4 workers, 2 on each of two simulated hosts
# (over ssh) or on the Slurm nodes, with the workers started before the clock
# runs. Milliseconds per task is the elapsed time over the number of tasks,
# the median of 3 rounds. Run on the head of tools/hosts.sh's hosts, with
# Slurm up, by `make bench-hosts`: writes hosts-overhead.csv (into
# bench/results/ with RECORD=yes, see bench/common.R).
library(parallel)
source("bench/common.R")

tasks <- 100
rounds <- 3
hosts <- strsplit(trimws(Sys.getenv("CX_HOSTS")), " +")[[1]][1:2]
machines <- rep(hosts, each = 2)
workers <- length(machines)
trivial <- function(i) i
slurm <- nzchar(Sys.getenv("SLURM_CONF"))

# Median milliseconds per task of `run(n)`, which runs n trivial tasks and
# returns their values.
per_task <- function(run, n = tasks) {
  times <- vapply(seq_len(rounds), function(round) {
    seconds(stopifnot(identical(unlist(run(n)), seq_len(n))))
  }, 0)
  1000 * median(times) / n
}

rows <- list()
measure <- function(engine, how, n = tasks, run) {
  ms <- per_task(run, n)
  cat(sprintf("%-32s %-34s %6d tasks  %9.2f ms per task\n", engine, how, n, ms))
  rows[[length(rows) + 1]] <<- data.frame(engine = engine, how = how, tasks = n, workers = workers,
                                          ms_per_task = signif(ms, 3))
}

# R's parallel, PSOCK over ssh: one message per task (clusterApplyLB).
cluster <- makePSOCKcluster(machines)
measure("parallel PSOCK over ssh", "one task per element", run = function(n) {
  clusterApplyLB(cluster, seq_len(n), trivial)
})
stopCluster(cluster)

# future's cluster plan over ssh (parallelly's workers): one future per element.
library(future.apply)
plan(future::cluster, workers = machines)
invisible(future_lapply(seq_len(workers), trivial))
measure("future plan(cluster) over ssh", "one future per element", run = function(n) {
  future_lapply(seq_len(n), trivial, future.scheduling = Inf)
})
plan(sequential)

# Waits (bounded) until mirai has `n` workers connected.
await_daemons <- function(n) {
  for (i in 1:600) {
    if (mirai::status()$connections >= n) return(invisible())
    Sys.sleep(0.1)
  }
  stop("mirai's workers did not connect")
}

if (requireNamespace("mirai", quietly = TRUE)) {
  # One worker on each remote named, so two on each host.
  # ssh passes no environment: the workers' R is told the library paths.
  rscript <- sprintf("R_LIBS=%s Rscript", paste(.libPaths(), collapse = ":"))
  mirai::daemons(n = 1, url = mirai::host_url(),
                 remote = mirai::ssh_config(paste0("ssh://", machines), rscript = rscript))
  await_daemons(workers)
  measure("mirai over ssh", "one task per element", run = function(n) mirai::mirai_map(seq_len(n), trivial)[])
  mirai::daemons(0)
}

if (slurm && requireNamespace("mirai", quietly = TRUE)) {
  mirai::daemons(n = workers, url = mirai::host_url(),
                 remote = mirai::cluster_config(command = "sbatch --quiet",
                                                options = "#SBATCH --ntasks=1\n#SBATCH --output=/dev/null"))
  await_daemons(workers)
  measure("mirai on Slurm", "workers as jobs, one task per element", run = function(n) {
    mirai::mirai_map(seq_len(n), trivial)[]
  })
  mirai::daemons(0)
}

if (slurm && requireNamespace("clustermq", quietly = TRUE)) {
  # clustermq's own Slurm template asks for memory, which these nodes do not
  # declare: the same without it. Its workers are one job array.
  template <- tempfile(fileext = ".tmpl")
  writeLines(c("#!/bin/sh",
               "#SBATCH --job-name={{ job_name }}",
               "#SBATCH --output={{ log_file | /dev/null }}",
               "#SBATCH --error={{ log_file | /dev/null }}",
               "#SBATCH --array=1-{{ n_jobs }}",
               "#SBATCH --cpus-per-task={{ cores | 1 }}",
               "CMQ_AUTH={{ auth }} R --no-save --no-restore -e 'clustermq:::worker(\"{{ master }}\")'"),
             template)
  options(clustermq.scheduler = "slurm", clustermq.template = template)
  pool <- clustermq::workers(n_jobs = workers)
  invisible(clustermq::Q(trivial, i = seq_len(workers), workers = pool, chunk_size = 1, verbose = FALSE))
  measure("clustermq on Slurm", "workers as jobs, one task per element", run = function(n) {
    clustermq::Q(trivial, i = seq_len(n), workers = pool, chunk_size = 1, verbose = FALSE)
  })
  pool$cleanup()
}

if (slurm && requireNamespace("future.batchtools", quietly = TRUE)) {
  # batchtools keeps its registry in the working folder, which the nodes see
  # at the same path.
  folder <- tempfile("batchtools", tmpdir = "/srv/shared")
  dir.create(folder)
  old <- setwd(folder)
  template <- file.path(folder, "slurm.tmpl")
  writeLines(c("#!/bin/sh",
               "#SBATCH --job-name=<%= job.name %>",
               "#SBATCH --output=<%= log.file %>",
               "#SBATCH --error=<%= log.file %>",
               "#SBATCH --ntasks=1",
               "Rscript -e 'batchtools::doJobCollection(\"<%= uri %>\")'"), template)
  plan(future.batchtools::batchtools_slurm, template = template, workers = workers)
  measure("future.batchtools on Slurm", "one job per element", n = 8, run = function(n) {
    future_lapply(seq_len(n), trivial, future.scheduling = Inf)
  })
  measure("future.batchtools on Slurm", "chunked: one job per worker", run = function(n) {
    future_lapply(seq_len(n), trivial, future.scheduling = 1)
  })
  plan(sequential)
  setwd(old)
  unlink(folder, recursive = TRUE)
}

results <- do.call(rbind, rows)
write.csv(results, result_file("hosts-overhead.csv"), row.names = FALSE)
