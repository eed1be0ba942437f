"""The benchmark report of scripts/bench: the inputs it generates
(inputs), the jobs it runs and the machine it runs them on (runs,
machine), the results read back (results), the tables (tables), the
targets checked against them (targets), the read scaling plot (plot), and
the report put together from them (report, cli). Standard library only."""
