-- exit ends the script as a normal end: the runner's status is 0.
exit(5)
error("not reached")
