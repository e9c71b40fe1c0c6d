from .parsing import ParsingInfo
