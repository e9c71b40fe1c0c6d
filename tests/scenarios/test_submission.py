"""Submitting and cleaning through the entry point, with a submit script that
records how it was called instead of running jobs."""

import pytest

BODY = """
RunningScenario(tasks=[%r, %r], submit_file=%r, solvers={"A": "/bin/true", "B": "/bin/true"},
                seeds=[1, 2], constraints=ExecutionConstraints(enforcer=RunSolver(path="/bin/true")),
                working_dir=%r, unbuffer=False).generate_scenario(scenario_dir)
"""


@pytest.fixture
def scenario(experiment):
    """Tasks '/…/a/x.cnf' (id 0) and '/…/b/ax.cnf' (id 1), seeds 1 and 2,
    solvers A and B, working directory 'work'."""
    work = experiment.root / "work"
    work.mkdir()
    tasks = [experiment.instance("a/x.cnf"), experiment.instance("b/ax.cnf")]
    submit = experiment.recording_submit()
    path, _ = experiment.build(BODY % (str(tasks[0]), str(tasks[1]), str(submit), str(work)))
    experiment.tasks = [str(t.resolve()) for t in tasks]
    experiment.submit = str(submit)
    experiment.work = str(work)
    return path


def jobs_of(experiment):
    """(task id, seed, solver) of every recorded start."""
    result = []
    for words in experiment.submitted():
        result.append((experiment.tasks.index(words[8]), int(words[9]), words[10]))
    return result


def log_paths(scenario, experiment, task_id, seed, solver):
    name = "%s_%d_%d" % (experiment.tasks[task_id].rsplit("/", 1)[1], seed, task_id)
    return (scenario / "logs" / "output" / solver / (name + ".o"),
            scenario / "logs" / "error" / solver / (name + ".e"))


ALL_JOBS = [(t, s, v) for t in (0, 1) for s in (1, 2) for v in ("A", "B")]


def test_one_start_per_job_with_the_eleven_words(experiment, scenario):
    result = experiment.entry(scenario, "submit")
    assert result.returncode == 0, result.stderr
    assert jobs_of(experiment) == ALL_JOBS
    first = experiment.submitted()[0]
    out, err = log_paths(scenario, experiment, 0, 1, "A")
    assert first == [experiment.submit, str(scenario / "python_entrypoint.py"), "A", "1",
                     str(out), str(err), str(scenario), "execute", experiment.tasks[0], "1", "A",
                     experiment.work, "folders"]


@pytest.mark.parametrize("args, jobs", [
    (["--tasks", "a/x.cnf"], [j for j in ALL_JOBS if j[0] == 0]),
    (["--tasks", "b/ax.cnf,a/x.cnf", "--seeds", "2", "--solvers", "B"], [(1, 2, "B"), (0, 2, "B")]),
    (["--seeds", "2,1", "--solvers", "B,A"],
     [(t, s, v) for t in (0, 1) for s in (2, 1) for v in ("B", "A")]),
    (["--tasks", "x.cnf,x.cnf", "--seeds", "1", "--solvers", "A"], None),
    (["--seeds", "1", "--solvers", "A", "--tasks", "a/x.cnf,a/x.cnf"], [(0, 1, "A"), (0, 1, "A")]),
], ids=["suffix", "selector order", "seed and solver order", "ambiguous", "repeat"])
def test_selection(experiment, scenario, args, jobs):
    result = experiment.entry(scenario, "submit", *args)
    if jobs is None:
        assert result.returncode == 1
        # The message's two lines become one.
        assert result.stderr.decode() == (
            "error: Ambiguous task x.cnf. Ambiguous between: %r\n" % experiment.tasks)
        assert experiment.submitted() == []
    else:
        assert result.returncode == 0, result.stderr
        assert jobs_of(experiment) == jobs


def test_exact_task_path_selects_that_task_only(experiment, scenario):
    # '/…/b/ax.cnf' also ends in 'x.cnf', but an exact path is no suffix match.
    result = experiment.entry(scenario, "submit", "--tasks", experiment.tasks[0], "--seeds", "1",
                              "--solvers", "A")
    assert result.returncode == 0, result.stderr
    assert jobs_of(experiment) == [(0, 1, "A")]


@pytest.mark.parametrize("command", ["submit", "clean"])
@pytest.mark.parametrize("args, error", [
    (["--seeds", "9", "--tasks", "nope", "--solvers", "Z"],
     "Seed 9 not found in the list of seeds [1, 2]"),
    (["--tasks", "nope", "--solvers", "Z"], "Task nope not in set of tasks"),
    (["--tasks", "./x.cnf"], "Task ./x.cnf not in set of tasks"),
    (["--tasks", "0"], "Task 0 not in set of tasks"),
    (["--solvers", "Z"], "Solver Z was not found in this scenario"),
])
def test_selection_refusals_in_their_order(experiment, scenario, command, args, error):
    result = experiment.entry(scenario, command, *args)
    assert result.returncode == 1
    assert result.stderr.decode() == "error: " + error + "\n"
    assert experiment.submitted() == []


@pytest.mark.parametrize("existing, named", [
    (["error"], "error"),
    (["output", "error"], "output"),
])
def test_existing_logs_stop_the_submission_before_any_start(experiment, scenario, existing,
                                                            named):
    # The last job's logs block the first job too.
    out, err = log_paths(scenario, experiment, 1, 2, "B")
    paths = {"output": out, "error": err}
    for kind in existing:
        paths[kind].parent.mkdir(parents=True, exist_ok=True)
        paths[kind].write_text("old")
    result = experiment.entry(scenario, "submit")
    assert result.returncode == 1
    assert result.stderr.decode() == (
        "error: Output already exists. Specify overwrite option or remove %s\n" % paths[named])
    assert experiment.submitted() == []


def write_all_logs(scenario, experiment):
    for job in ALL_JOBS:
        for log in log_paths(scenario, experiment, *job):
            log.parent.mkdir(parents=True, exist_ok=True)
            log.write_text("old")


def existing_jobs(scenario, experiment):
    return [(job, [log.exists() for log in log_paths(scenario, experiment, *job)])
            for job in ALL_JOBS]


def test_overwrite_removes_only_the_selected_jobs_logs(experiment, scenario):
    write_all_logs(scenario, experiment)
    result = experiment.entry(scenario, "submit", "--overwrite", "--seeds", "1")
    assert result.returncode == 0, result.stderr
    assert jobs_of(experiment) == [j for j in ALL_JOBS if j[1] == 1]
    assert existing_jobs(scenario, experiment) == [
        (job, [job[1] == 2] * 2) for job in ALL_JOBS]


def test_a_failing_submit_script_stops_nothing(experiment):
    work = experiment.root / "work"
    work.mkdir()
    tasks = [experiment.instance("a/x.cnf"), experiment.instance("b/ax.cnf")]
    submit = experiment.recording_submit(status=3)
    path, _ = experiment.build(BODY % (str(tasks[0]), str(tasks[1]), str(submit), str(work)))
    experiment.tasks = [str(t.resolve()) for t in tasks]
    result = experiment.entry(path, "submit")
    assert result.returncode == 0
    assert jobs_of(experiment) == ALL_JOBS


def test_clean_selected_jobs_then_everything(experiment, scenario):
    write_all_logs(scenario, experiment)
    # One job keeps only its error log: the missing output log is skipped.
    log_paths(scenario, experiment, 0, 1, "B")[0].unlink()
    for _ in range(2):
        result = experiment.entry(scenario, "clean", "--seeds", "1")
        assert result.returncode == 0, result.stderr
        assert existing_jobs(scenario, experiment) == [
            (job, [job[1] == 2] * 2) for job in ALL_JOBS]
    assert (scenario / "logs" / "output" / "A").is_dir()

    assert experiment.entry(scenario, "clean").returncode == 0
    assert not (scenario / "logs").exists()
    again = experiment.entry(scenario, "clean")
    assert again.returncode == 1
    assert again.stderr.decode() == (
        "error: [Errno 2] No such file or directory: '%s'\n" % (scenario / "logs"))
