object A: TB
  S = [x, y]
  T = 'a'#13'b' +
    'c'
end
