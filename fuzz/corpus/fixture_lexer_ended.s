x .end y
z
