"""Turning the job logs of a running scenario into tables, and scoring solvers on them."""


def parse_scenario(*args, **kwargs):
    raise NotImplementedError


class LazyVerify:
    pass


def verify(df):
    raise NotImplementedError


def average_over_seeds(*args, **kwargs):
    raise NotImplementedError


def num_solved(*args, **kwargs):
    raise NotImplementedError


def par_score(*args, **kwargs):
    raise NotImplementedError


def virtual_best_solver(*args, **kwargs):
    raise NotImplementedError


def get_scores(*args, **kwargs):
    raise NotImplementedError


def get_scores_solvers(*args, **kwargs):
    raise NotImplementedError
