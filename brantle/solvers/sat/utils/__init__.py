from .loaders import load_sat_output, load_maxsat_output, general_parser
