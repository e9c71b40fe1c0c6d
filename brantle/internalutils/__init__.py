from .utils import (
    none_parse_mem_units,
    is_exe,
    exists,
    get_program,
    ErrorHandlerParser,
    path_or_err,
    parse_bool,
    none_parse_time_units,
)
from .parsing import GeneralParser, general_parser, TimeConverter
from .usererrors import report_user_errors, user_facing_errors
